// The two files that make a folder an instance: the pack metadata "tarnwick-pack.json" at the
// folder's top and the pack index "modrinth.index.json" (Modrinth's modpack index format,
// version 1) inside ".tarnwick". Both are written pretty, keys in byte order, no final line
// feed, through a temporary file renamed into place, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "instances/loader.hpp"
#include "json/record.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::instances {

inline constexpr std::string_view kPackMetaFileName = "tarnwick-pack.json";
inline constexpr std::string_view kPackIndexFileName = "modrinth.index.json";
inline constexpr std::string_view kSystemFolderName = ".tarnwick";
inline constexpr std::string_view kPackIndexLockFileName = "modrinth.index.json.lock";

// The pack metadata as the listing reads it.
struct PackSidecar {
    std::optional<std::string> title;
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric;
    std::optional<std::string> quilt;
};
constexpr auto describe_json(const PackSidecar*) {
    using R = PackSidecar;
    return json::record<R>("PackSidecar", json::optional("title", &R::title), json::optional("minecraft", &R::minecraft),
                           json::optional("forge", &R::forge), json::optional("neoforge", &R::neoforge),
                           json::optional("fabric", &R::fabric), json::optional("quilt", &R::quilt));
}

// The project the pack metadata names, as a modpack install looks at it.
struct PackProjectSidecar {
    std::optional<std::string> slug;
};
constexpr auto describe_json(const PackProjectSidecar*) {
    using R = PackProjectSidecar;
    return json::record<R>("PackProjectSidecar", json::optional("slug", &R::slug));
}

// The pack metadata as instance creation writes it: the loader's key only when the instance has
// a loader version. Keys in byte order.
struct CreatedPackMeta {
    std::optional<std::string> fabric;
    std::uint32_t format_version = 1;
    std::string installed_at;
    std::string minecraft;
    std::optional<std::string> quilt;
    std::string slug;
    std::string title;
};
constexpr auto describe_json(const CreatedPackMeta*) {
    using R = CreatedPackMeta;
    return json::record<R>("CreatedPackMeta", json::optional_omitted("fabric", &R::fabric),
                           json::required("format_version", &R::format_version),
                           json::required("installed_at", &R::installed_at), json::required("minecraft", &R::minecraft),
                           json::optional_omitted("quilt", &R::quilt), json::required("slug", &R::slug),
                           json::required("title", &R::title));
}

// The pack metadata as a modpack install writes it: every key, an absent one as null, keys in
// byte order. (Two records, not one: creation writes a few keys and leaves an absent loader out;
// an install writes all fourteen with nulls. Readers accept both.)
struct InstalledPackMeta {
    std::optional<std::string> fabric;
    std::optional<std::string> forge;
    std::uint32_t format_version = 1;
    std::string installed_at;
    std::vector<std::string> loaders;
    std::optional<std::string> minecraft;
    std::optional<std::string> neoforge;
    std::optional<std::string> quilt;
    std::string slug;
    std::optional<std::string> summary;
    std::string title;
    std::string version_id;
    std::string version_name;
    std::string version_number;
};
constexpr auto describe_json(const InstalledPackMeta*) {
    using R = InstalledPackMeta;
    return json::record<R>(
        "InstalledPackMeta", json::optional("fabric", &R::fabric), json::optional("forge", &R::forge),
        json::required("format_version", &R::format_version), json::required("installed_at", &R::installed_at),
        json::required("loaders", &R::loaders), json::optional("minecraft", &R::minecraft),
        json::optional("neoforge", &R::neoforge), json::optional("quilt", &R::quilt), json::required("slug", &R::slug),
        json::optional("summary", &R::summary), json::required("title", &R::title),
        json::required("version_id", &R::version_id), json::required("version_name", &R::version_name),
        json::required("version_number", &R::version_number));
}

// Writes the pack metadata at the top of `instance`, whole through a temporary file. The error
// is the writer's text alone.
Result<void> write_pack_meta_file(const std::filesystem::path& instance, const CreatedPackMeta& meta);
Result<void> write_pack_meta_file(const std::filesystem::path& instance, const InstalledPackMeta& meta);

// The metadata's four loader versions.
LoaderVersions loader_versions(const PackSidecar& meta);

// The listing's lenient view of a pack index.
struct RawEnv {
    std::optional<std::string> client;
};
constexpr auto describe_json(const RawEnv*) {
    using R = RawEnv;
    return json::record<R>("RawEnv", json::optional("client", &R::client));
}

struct RawFile {
    std::string path;
    std::vector<std::string> downloads;
    std::uint64_t fileSize = 0;
    std::optional<RawEnv> env;
};
constexpr auto describe_json(const RawFile*) {
    using R = RawFile;
    return json::record<R>("RawFile", json::required("path", &R::path), json::with_default("downloads", &R::downloads),
                           json::with_default("fileSize", &R::fileSize), json::optional("env", &R::env));
}

struct RawDeps {
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric_loader;
    std::optional<std::string> quilt_loader;
};
constexpr auto describe_json(const RawDeps*) {
    using R = RawDeps;
    return json::record<R>("RawDeps", json::optional("minecraft", &R::minecraft), json::optional("forge", &R::forge),
                           json::optional("neoforge", &R::neoforge), json::optional("fabric-loader", &R::fabric_loader),
                           json::optional("quilt-loader", &R::quilt_loader));
}

struct RawManifest {
    std::optional<std::string> name;
    std::vector<RawFile> files;
    RawDeps dependencies;
};
constexpr auto describe_json(const RawManifest*) {
    using R = RawManifest;
    return json::record<R>("RawManifest", json::optional("name", &R::name), json::required("files", &R::files),
                           json::with_default("dependencies", &R::dependencies));
}

// The pack metadata of the folder; none on any failure (missing, unreadable, not UTF-8, not a
// valid record of its kind).
std::optional<PackSidecar> read_pack_sidecar(const std::filesystem::path& instance);
std::optional<PackProjectSidecar> read_pack_project_sidecar(const std::filesystem::path& instance);

// The index the listing reads, as a path inside the instance: "modrinth.index.json" at the
// folder's top, else the one inside ".tarnwick"; a candidate counts when something that is not a
// folder is there (links followed: the read that comes next refuses a link).
std::optional<std::filesystem::path> find_pack_index(const std::filesystem::path& instance);

// The index inside ".tarnwick" as a generic value; none when no file is there. Neither the index
// nor ".tarnwick" may be a link. Errors: "read manifest: {}", "parse manifest: {}".
Result<std::optional<nlohmann::json>> read_pack_index(const std::filesystem::path& instance);

// Holds the index inside ".tarnwick" for one read-modify-write against every other launcher
// process: an advisory lock on ".tarnwick/modrinth.index.json.lock", made with ".tarnwick" when
// missing. Also shows, before any work, that the index can be written there. Errors: those of
// write_pack_index's folder checks, "lock manifest: {}".
Result<platform::FileLock> lock_pack_index(const std::filesystem::path& instance);

// Writes the index inside ".tarnwick", which must lie inside the (canonical) instance folder.
// Errors: "mkdir manifest: {}", "write manifest: {}".
Result<void> write_pack_index(const std::filesystem::path& instance, const nlohmann::json& index);

// A generic value as the pretty text of our files, written whole through a temporary file.
// The error is the writer's text alone.
Result<void> write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

// The current time as decimal Unix seconds ("0" before 1970), as the metadata stores it.
std::string unix_seconds_text();

}  // namespace tarnwick::instances
