// What one instance holds, for the pack editor: its name, game version, loader and mods, from
// its pack index when it has one, else from a scan of its "mods" folder. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "instances/file_names.hpp"
#include "instances/pack_files.hpp"
#include "json/record.hpp"

namespace tarnwick::instances {

struct ModEntry {
    std::string path;
    std::string fileName;
    std::uint64_t sizeBytes = 0;
    std::optional<std::string> url;
    std::optional<std::string> modrinthProjectId;
    std::optional<std::string> modrinthVersionId;
};
constexpr auto describe_json(const ModEntry*) {
    using R = ModEntry;
    return json::record<R>("ModEntry", json::required("path", &R::path), json::required("fileName", &R::fileName),
                           json::required("sizeBytes", &R::sizeBytes), json::optional("url", &R::url),
                           json::optional("modrinthProjectId", &R::modrinthProjectId),
                           json::optional("modrinthVersionId", &R::modrinthVersionId));
}

struct InstanceManifest {
    std::string instancePath;
    std::optional<std::string> packName;
    std::optional<std::string> minecraft;
    std::optional<std::string> loader;
    std::vector<ModEntry> mods;
    bool hasManifest = false;
};
constexpr auto describe_json(const InstanceManifest*) {
    using R = InstanceManifest;
    return json::record<R>("InstanceManifest", json::required("instancePath", &R::instancePath),
                           json::optional("packName", &R::packName), json::optional("minecraft", &R::minecraft),
                           json::optional("loader", &R::loader), json::required("mods", &R::mods),
                           json::required("hasManifest", &R::hasManifest));
}

struct ModrinthIds {
    std::optional<std::string> project;
    std::optional<std::string> version;
    bool operator==(const ModrinthIds&) const = default;
};

// The ids in a file-host address: after the first "{file_host}/data/", the first "/"-separated
// piece is the project (even when empty), the third the version.
ModrinthIds parse_modrinth_cdn_ids(std::string_view url, std::string_view file_host);

// An index entry counts as a mod when its path begins with "mods/" and its client side is not
// "unsupported".
bool is_listed_mod(const PackFile& file);

ModEntry make_mod_entry(const PackFile& file, std::string_view file_host, PathStyle style = host_path_style);

// The command. It reads the index in ListingView. Errors: those of check_instance_path,
// "read manifest: {}", "parse manifest: {}".
Result<InstanceManifest> read_instance_manifest(const Settings& settings, std::string_view instance_path);

}  // namespace tarnwick::instances
