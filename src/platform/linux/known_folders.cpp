/*
 * Finds the user's home, data and temporary folders from the environment, with fallbacks when a
 * variable is unusable. The home folder comes from HOME or else the password database, and the
 * data folder builds on it when XDG_DATA_HOME does not serve. No folder is created, and an empty
 * result means that no candidate qualified.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tarnwick::platform {
namespace {

// A variable that is set to an absolute path; relative or empty values are ignored, as the
// XDG base directory rules ask, so the data folder never depends on the working folder.
std::optional<std::filesystem::path> absolute_variable(const EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> passwd_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may give no size hint (-1), in which case 4096 bytes are tried first.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles until it reaches 1 MiB; ERANGE
        // at that size gives up.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives error 0 and a null result, so both are checked.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(found->pw_dir);
    }
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> user_profile_folder(const EnvironmentLookup& environment) {
    if (auto home = absolute_variable(environment, "HOME")) return home;
    return passwd_home();
}

// With HOME=/home/u and no usable XDG_DATA_HOME, the answer is /home/u/.local/share.
std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentLookup& environment) {
    if (auto data_home = absolute_variable(environment, "XDG_DATA_HOME")) return data_home;
    if (auto home = user_profile_folder(environment)) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> temporary_folder(const EnvironmentLookup& environment) {
    // Unlike the other variables, this one must also name an existing folder; otherwise /tmp is
    // tried.
    if (auto tmpdir = absolute_variable(environment, "TMPDIR"); tmpdir && is_folder(*tmpdir)) {
        return tmpdir;
    }
    std::filesystem::path fallback = "/tmp";
    if (is_folder(fallback)) return fallback;
    return std::nullopt;
}

}  // namespace tarnwick::platform
