// The version description that a Forge or NeoForge installer leaves in the shared game cache,
// as the launcher reads it, and the rules around it: where the file lies, where each of its
// libraries is fetched from and stored, and its argument lists as plain texts. Both loaders share
// the records; NeoForge differs only in its file name and its libraries' default repository.
//
//   <cache>/versions/<mc>-forge-<forge>/<mc>-forge-<forge>.json
//   <cache>/versions/neoforge-<neoforge>/neoforge-<neoforge>.json
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "game/rules.hpp"
#include "json/record.hpp"

namespace tarnwick::launch {

struct ForgeArtifact {
    std::optional<std::string> path;  // below the libraries folder
    std::optional<std::string> url;   // the whole address; empty for files the installer writes itself
    std::optional<std::string> sha1;
    std::uint64_t size = 0;           // 0: not declared
};
constexpr auto describe_json(const ForgeArtifact*) {
    using R = ForgeArtifact;
    return json::record<R>("ForgeArtifact", json::optional("path", &R::path), json::optional("url", &R::url),
                           json::optional("sha1", &R::sha1), json::with_default("size", &R::size));
}

struct ForgeLibraryDownloads {
    std::optional<ForgeArtifact> artifact;
};
constexpr auto describe_json(const ForgeLibraryDownloads*) {
    using R = ForgeLibraryDownloads;
    return json::record<R>("ForgeLibraryDownloads", json::optional("artifact", &R::artifact));
}

struct ForgeLibrary {
    std::string name;  // Maven coordinate
    std::optional<ForgeLibraryDownloads> downloads;
    std::optional<std::string> url;  // the repository's base address
};
constexpr auto describe_json(const ForgeLibrary*) {
    using R = ForgeLibrary;
    return json::record<R>("ForgeLibrary", json::required("name", &R::name), json::optional("downloads", &R::downloads),
                           json::optional("url", &R::url));
}

// Each element stays a generic value until flatten_profile_arguments gives it its meaning.
struct ForgeArguments {
    std::vector<nlohmann::json> game;
    std::vector<nlohmann::json> jvm;
};
constexpr auto describe_json(const ForgeArguments*) {
    using R = ForgeArguments;
    return json::record<R>("ForgeArguments", json::with_default("game", &R::game), json::with_default("jvm", &R::jvm));
}

struct ForgeProfile {
    std::string id;
    std::optional<std::string> inheritsFrom;
    std::string mainClass;
    std::vector<ForgeLibrary> libraries;
    std::optional<ForgeArguments> arguments;
    std::optional<std::string> minecraftArguments;  // game arguments as one text, split at white space
};
constexpr auto describe_json(const ForgeProfile*) {
    using R = ForgeProfile;
    return json::record<R>("ForgeProfile", json::required("id", &R::id),
                           json::optional("inheritsFrom", &R::inheritsFrom), json::required("mainClass", &R::mainClass),
                           json::with_default("libraries", &R::libraries), json::optional("arguments", &R::arguments),
                           json::optional("minecraftArguments", &R::minecraftArguments));
}

// The installed file, strictly read. Errors: "read forge profile: {system text}" and "parse forge
// profile: {reader message} at line {} column {}" (for NeoForge too).
Result<ForgeProfile> read_forge_profile(const std::filesystem::path& path);

// Only compute; the versions go in as given (the launch has checked them).
std::filesystem::path forge_version_json_path(const std::filesystem::path& cache_dir,
                                              std::string_view minecraft_version, std::string_view forge_version);
std::filesystem::path neoforge_version_json_path(const std::filesystem::path& cache_dir,
                                                 std::string_view neoforge_version);

// The library's address: its artifact's `url` when that is given and not empty, unchanged; else
// its own base `url` (even an empty one) or the loader's default repository, without trailing
// '/', then '/' and the Maven path of its name.
std::string forge_library_url(const ForgeLibrary& library, std::string_view default_repository);

// The library's file: its artifact's `path` (even an empty one) or the Maven path of its name,
// below the libraries folder. Refused when it would lead outside that folder:
// "refused forge library path \"{}\": {reason}".
Result<std::filesystem::path> forge_library_path(const std::filesystem::path& libraries_dir,
                                                 const ForgeLibrary& library);

// The library's expected SHA-1, when its artifact names one.
std::optional<std::string_view> forge_library_sha1(const ForgeLibrary& library);
// The artifact's declared size, where the profile gives one (a download stops past it).
std::optional<std::uint64_t> forge_library_size(const ForgeLibrary& library);

// Whether the profile gives the library an address of its own; entries without one are files
// the installer wrote itself.
bool forge_library_has_download_url(const ForgeLibrary& library);

// A profile argument list as plain texts, in order: a text as it is; an object whose `rules`
// (when a list) read as rules and allow `os`, by its `value` (a text, or the texts of a list);
// anything else contributes nothing. Never fails.
std::vector<std::string> flatten_profile_arguments(const std::vector<nlohmann::json>& values, game::OsName os);

}  // namespace tarnwick::launch
