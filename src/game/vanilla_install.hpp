// Makes sure one plain game version is complete in the shared game cache and answers with the
// launch plan that the launch builds its command from (and that a mod loader step extends).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "game/install_progress.hpp"
#include "game/rules.hpp"
#include "game/version_json.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"

namespace tarnwick::game {

struct LaunchPlan {
    VersionJson version_json;
    std::filesystem::path client_jar;              // versions/<id>/<id>.jar
    std::vector<std::filesystem::path> classpath;  // libraries in description order, then the client jar
    std::vector<std::filesystem::path> native_jars;
    std::filesystem::path natives_dir;  // versions/<id>/natives
    std::filesystem::path assets_dir;   // <cache>/assets; its index is indexes/<version_json.assets>.json
    std::string version_id;
    // Left empty here; a mod loader step appends to them and sets the override.
    std::vector<std::string> extra_jvm_args;
    std::vector<std::string> extra_game_args;
    std::optional<std::string> main_class_override;
};

struct VanillaInstallOptions {
    // The system whose libraries and natives are installed: the one the program runs on.
    OsName os = running_os();
    // Every file's bound, and the caller's stop for every request (the manifest and the
    // description too): a stopped request fails the installation.
    net::DownloadControl downloads = {};
};

// Fetches the version manifest (on every call), finds `version_id` in it, reuses or fetches the
// version description, and makes sure the client jar, the libraries that apply to `options.os`,
// the asset index and the asset objects are in the cache under launcher_data_dir(settings);
// extracts the native jars into the natives folder. Every request goes through `client` (the
// operation's one connection pool). Reports to `progress` (which may be empty): manifest 0/1;
// client 0/1, 1/1; libraries 0/N .. N/N; assets 0/1, every 25th object and the last, T/T. The
// first failure ends it with that step's text, and the transfers still under way then end where
// they stand, stalled or not; whatever was placed before stays. Every file it
// writes appears whole (temporary file, then rename), so two installations of the same version
// may run at once.
Result<LaunchPlan> ensure_vanilla_installed(net::HttpClient& client, const Settings& settings,
                                            std::string_view version_id, const InstallProgress& progress,
                                            const VanillaInstallOptions& options = {});

// "<gameMetaBase>/mc/game/version_manifest_v2.json" and "<gameAssetsBase>/<hh>/<hash>".
std::string version_manifest_url(const Settings& settings);
std::string asset_object_url(const Settings& settings, std::string_view hash);

}  // namespace tarnwick::game
