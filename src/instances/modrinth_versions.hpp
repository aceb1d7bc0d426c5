// A Modrinth project's versions as the API lists them, and the choice of the version and file
// that suit an instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tarnwick::instances {

struct ModrinthHashes {
    std::optional<std::string> sha1;
    std::optional<std::string> sha512;
};
constexpr auto describe_json(const ModrinthHashes*) {
    using R = ModrinthHashes;
    return json::record<R>("ModrinthHashes", json::optional("sha1", &R::sha1), json::optional("sha512", &R::sha512));
}

struct ModrinthFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint64_t size = 0;
    std::optional<ModrinthHashes> hashes;
};
constexpr auto describe_json(const ModrinthFile*) {
    using R = ModrinthFile;
    return json::record<R>("ModrinthFile", json::required("url", &R::url), json::required("filename", &R::filename),
                           json::required("primary", &R::primary), json::required("size", &R::size),
                           json::optional("hashes", &R::hashes));
}

struct ModrinthModVersion {
    std::string id;
    std::string version_number;
    std::vector<std::string> loaders;
    std::vector<std::string> game_versions;
    std::vector<ModrinthFile> files;
    std::optional<std::string> date_published;
};
constexpr auto describe_json(const ModrinthModVersion*) {
    using R = ModrinthModVersion;
    return json::record<R>("ModrinthVersion", json::required("id", &R::id),
                           json::with_default("version_number", &R::version_number),
                           json::with_default("loaders", &R::loaders),
                           json::with_default("game_versions", &R::game_versions), json::required("files", &R::files),
                           json::optional("date_published", &R::date_published));
}

// "{api base}/project/{project id as one path segment}/version".
std::string modrinth_versions_url(std::string_view api_base, std::string_view project_id);

// "neoforge", "forge", "fabric" or "quilt" for the first of them found (in that order) in the
// lower-cased text, so "NeoForge 21.1.77" is "neoforge"; none otherwise.
std::optional<std::string> map_modrinth_loader(std::string_view loader_text);

const ModrinthModVersion* find_version_by_id(const std::vector<ModrinthModVersion>& versions, std::string_view id);

// The first version, in the service's order, that lists the loader (ASCII case ignored) when one
// is given, lists the game version exactly when one is given, and has a file.
const ModrinthModVersion* pick_compatible_version(const std::vector<ModrinthModVersion>& versions,
                                                  const std::optional<std::string>& loader,
                                                  const std::optional<std::string>& mc_version);

// The first file marked primary, else the first file; none for a version without files.
const ModrinthFile* pick_primary_file(const ModrinthModVersion& version);

// Drops, in place, every object whose "path" is a text equal to `path` once empty and "."
// components between "/" are dropped from both ("./mods//x.jar" matches "mods/x.jar"); no other
// folding. Everything else keeps its place.
void remove_index_entries(nlohmann::json& files, std::string_view path);

}  // namespace tarnwick::instances
