/*
 * Resolves the launcher data folder without creating it; a set dataDir is returned as it is, with
 * no "Tarnwick Launcher" appended.
 */
#include "config/settings.hpp"

#include "platform/known_folders.hpp"

namespace tarnwick {

std::filesystem::path launcher_data_dir(const Settings& settings) {
    if (!settings.dataDir.empty()) return settings.dataDir;
    auto base = platform::roaming_app_data_folder();
    if (!base) base = platform::user_profile_folder();
    if (!base) base = std::filesystem::path(".");
    return *base / "Tarnwick Launcher";
}

}  // namespace tarnwick
