// The two files that make a folder an instance: the pack metadata "tarnwick-pack.json" at the
// folder's top and the pack index "modrinth.index.json" (Modrinth's modpack index format,
// version 1) inside ".tarnwick". Both are written pretty, keys in byte order, no final line
// feed, through a temporary file renamed into place, so a reader never sees half a file. Each
// document is declared here once, with a view (json/record.hpp) for each reader or writer that
// takes it otherwise than its record's own view does.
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

// ---- The pack metadata file ---------------------------------------------------------------
// Read and written through two records: its readers take a few keys, each of them optional and
// (in the array form) in the order of the listing's table, while its writers write in byte order.

// The pack metadata as its readers take it. The listing's and the launch's view is the six keys
// from `title` to `quilt`; a modpack install reads only `slug` and `version_id`, in ProjectView,
// to tell an earlier install of the same project (only a pack install writes `version_id`).
struct ProjectView {};
struct PackSidecar {
    std::optional<std::string> title;
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric;
    std::optional<std::string> quilt;
    std::optional<std::string> slug;
    std::optional<std::string> version_id;
};
constexpr auto describe_json(const PackSidecar*) {
    using R = PackSidecar;
    using json::FieldKind;
    return json::record<R>("PackSidecar", json::optional("title", &R::title).in<ProjectView>(FieldKind::ignored),
                           json::optional("minecraft", &R::minecraft).in<ProjectView>(FieldKind::ignored),
                           json::optional("forge", &R::forge).in<ProjectView>(FieldKind::ignored),
                           json::optional("neoforge", &R::neoforge).in<ProjectView>(FieldKind::ignored),
                           json::optional("fabric", &R::fabric).in<ProjectView>(FieldKind::ignored),
                           json::optional("quilt", &R::quilt).in<ProjectView>(FieldKind::ignored),
                           json::ignored("slug", &R::slug).in<ProjectView>(FieldKind::optional),
                           json::ignored("version_id", &R::version_id).in<ProjectView>(FieldKind::optional));
}

// The pack metadata as it is written, keys in byte order. A modpack install writes all fourteen,
// an absent one as null; instance creation writes in CreationView: no `forge`, `neoforge`,
// `loaders`, `summary` or version keys, and `fabric` or `quilt` only when the instance has that
// loader's version.
struct CreationView {};
struct WrittenPackMeta {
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
constexpr auto describe_json(const WrittenPackMeta*) {
    using R = WrittenPackMeta;
    using json::FieldKind;
    return json::record<R>(
        "WrittenPackMeta", json::optional("fabric", &R::fabric).in<CreationView>(FieldKind::optional_omitted),
        json::optional("forge", &R::forge).in<CreationView>(FieldKind::ignored),
        json::required("format_version", &R::format_version), json::required("installed_at", &R::installed_at),
        json::required("loaders", &R::loaders).in<CreationView>(FieldKind::ignored),
        json::optional("minecraft", &R::minecraft),
        json::optional("neoforge", &R::neoforge).in<CreationView>(FieldKind::ignored),
        json::optional("quilt", &R::quilt).in<CreationView>(FieldKind::optional_omitted),
        json::required("slug", &R::slug), json::optional("summary", &R::summary).in<CreationView>(FieldKind::ignored),
        json::required("title", &R::title),
        json::required("version_id", &R::version_id).in<CreationView>(FieldKind::ignored),
        json::required("version_name", &R::version_name).in<CreationView>(FieldKind::ignored),
        json::required("version_number", &R::version_number).in<CreationView>(FieldKind::ignored));
}

// Writes the pack metadata at the top of `instance` in the writer's view (the record's own for a
// modpack install, CreationView for instance creation), whole through a temporary file. The
// error is the writer's text alone.
template <class View = json::OwnView>
Result<void> write_pack_meta_file(const std::filesystem::path& instance, const WrittenPackMeta& meta);

// The metadata's four loader versions.
LoaderVersions loader_versions(const PackSidecar& meta);

// ---- The pack index -----------------------------------------------------------------------
// A modpack install reads the index strictly from its archive in the records' own view (named
// "struct PackManifest", "struct PackFile" ... in the reader's messages); the listing reads an
// instance's copy leniently in ListingView (named "struct RawManifest", "struct RawFile",
// "struct RawDeps", "struct RawEnv"): it needs neither `formatVersion` nor `name`, reads no
// `summary` or `hashes` (whatever they hold), and takes absent `downloads` or `dependencies` as
// empty. Both skip keys they do not name.
struct ListingView {};

struct PackEnv {
    std::optional<std::string> client;  // "unsupported": no client file (not installed, not listed)
};
constexpr auto describe_json(const PackEnv*) {
    using R = PackEnv;
    return json::record<R>("PackEnv", json::optional("client", &R::client)).named_in<ListingView>("RawEnv");
}

// File digests (`hashes`) are read as any JSON value, so an index whose digests are missing or
// malformed still reads; the install then checks a download against whatever usable digest there is.
struct PackFile {
    std::string path;  // relative to the instance folder, with "/" between names
    std::vector<std::string> downloads;
    std::uint64_t fileSize = 0;
    std::optional<PackEnv> env;
    std::optional<nlohmann::json> hashes;
};
constexpr auto describe_json(const PackFile*) {
    using R = PackFile;
    using json::FieldKind;
    return json::record<R>("PackFile", json::required("path", &R::path),
                           json::required("downloads", &R::downloads).in<ListingView>(FieldKind::defaulted),
                           json::with_default("fileSize", &R::fileSize), json::optional("env", &R::env),
                           json::optional("hashes", &R::hashes).in<ListingView>(FieldKind::ignored))
        .named_in<ListingView>("RawFile");
}

struct PackDependencies {
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric_loader;
    std::optional<std::string> quilt_loader;
};
constexpr auto describe_json(const PackDependencies*) {
    using R = PackDependencies;
    return json::record<R>("PackDependencies", json::optional("minecraft", &R::minecraft),
                           json::optional("forge", &R::forge), json::optional("neoforge", &R::neoforge),
                           json::optional("fabric-loader", &R::fabric_loader),
                           json::optional("quilt-loader", &R::quilt_loader))
        .named_in<ListingView>("RawDeps");
}

struct PackManifest {
    std::uint32_t formatVersion = 0;
    std::optional<std::string> name;  // always there in the records' own view
    std::optional<std::string> summary;
    std::vector<PackFile> files;
    PackDependencies dependencies;
};
constexpr auto describe_json(const PackManifest*) {
    using R = PackManifest;
    using json::FieldKind;
    return json::record<R>("PackManifest",
                           json::required("formatVersion", &R::formatVersion).in<ListingView>(FieldKind::ignored),
                           json::required_value("name", &R::name).in<ListingView>(FieldKind::optional),
                           json::optional("summary", &R::summary).in<ListingView>(FieldKind::ignored),
                           json::required("files", &R::files),
                           json::required("dependencies", &R::dependencies).in<ListingView>(FieldKind::defaulted))
        .named_in<ListingView>("RawManifest");
}

// The dependencies' four loader versions.
LoaderVersions loader_versions(const PackDependencies& dependencies);

// The pack metadata of the folder, in the listing's (and the launch's) view or in ProjectView
// (only `slug` and `version_id` filled); none on any failure (missing, unreadable, not UTF-8,
// not a valid record in that view).
std::optional<PackSidecar> read_pack_sidecar(const std::filesystem::path& instance);
std::optional<PackSidecar> read_pack_project_sidecar(const std::filesystem::path& instance);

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
