// What the install reads: the Modrinth API's answers about a modpack project (its versions with
// their files, and the project itself) and the pack index "modrinth.index.json" inside a
// .mrpack archive. Each record holds only what the install uses; other keys are skipped.
//
// File digests (`hashes`) are read as any JSON value, so an answer or index whose digests are
// missing or malformed still reads; the download is then checked against whatever usable digest
// there is (expected_digest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/result.hpp"
#include "json/record.hpp"

namespace tarnwick::modpack {

// ---- Modrinth API answers -----------------------------------------------------------------

struct ModrinthVersionFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint64_t size = 0;
    std::optional<nlohmann::json> hashes;
};
constexpr auto describe_json(const ModrinthVersionFile*) {
    using R = ModrinthVersionFile;
    return json::record<R>("ModrinthVersionFile", json::required("url", &R::url),
                           json::required("filename", &R::filename), json::required("primary", &R::primary),
                           json::required("size", &R::size), json::optional("hashes", &R::hashes));
}

struct ModrinthPackVersion {
    std::string id;
    std::string name;
    std::string version_number;
    std::vector<std::string> loaders;
    std::vector<std::string> game_versions;
    std::vector<ModrinthVersionFile> files;
};
constexpr auto describe_json(const ModrinthPackVersion*) {
    using R = ModrinthPackVersion;
    return json::record<R>("ModrinthVersion", json::required("id", &R::id), json::required("name", &R::name),
                           json::required("version_number", &R::version_number),
                           json::required("loaders", &R::loaders), json::required("game_versions", &R::game_versions),
                           json::required("files", &R::files));
}

struct ModrinthProjectMeta {
    std::string title;
    std::string slug;
};
constexpr auto describe_json(const ModrinthProjectMeta*) {
    using R = ModrinthProjectMeta;
    return json::record<R>("ModrinthProjectMeta", json::required("title", &R::title), json::required("slug", &R::slug));
}

// The version's archive: the first primary file whose name ends in ".mrpack", else the first
// such file at all (byte-wise, case-sensitive, by `filename` only). The error is
// "No .mrpack file in latest version".
Result<const ModrinthVersionFile*> pick_mrpack_file(const ModrinthPackVersion& version);

// ---- The pack index -----------------------------------------------------------------------

struct PackEnv {
    std::optional<std::string> client;  // "unsupported" keeps the file out of the install
};
constexpr auto describe_json(const PackEnv*) {
    using R = PackEnv;
    return json::record<R>("PackEnv", json::optional("client", &R::client));
}

struct PackFile {
    std::string path;  // relative to the instance folder, checked by resolve_pack_path
    std::vector<std::string> downloads;
    std::uint64_t fileSize = 0;
    std::optional<PackEnv> env;
    std::optional<nlohmann::json> hashes;
};
constexpr auto describe_json(const PackFile*) {
    using R = PackFile;
    return json::record<R>("PackFile", json::required("path", &R::path), json::required("downloads", &R::downloads),
                           json::with_default("fileSize", &R::fileSize), json::optional("env", &R::env),
                           json::optional("hashes", &R::hashes));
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
                           json::optional("quilt-loader", &R::quilt_loader));
}

struct PackManifest {
    std::uint32_t formatVersion = 0;
    std::string name;
    std::optional<std::string> summary;
    std::vector<PackFile> files;
    PackDependencies dependencies;
};
constexpr auto describe_json(const PackManifest*) {
    using R = PackManifest;
    return json::record<R>("PackManifest", json::required("formatVersion", &R::formatVersion),
                           json::required("name", &R::name), json::optional("summary", &R::summary),
                           json::required("files", &R::files), json::required("dependencies", &R::dependencies));
}

// Whether the install leaves this entry out: its `env.client` is exactly "unsupported".
bool is_skipped_on_client(const PackFile& file);

// "forge {}", "neoforge {}", "fabric {}" or "quilt {}" for the first loader the pack names.
std::optional<std::string> loader_label(const PackDependencies& dependencies);

// ---- Digests ------------------------------------------------------------------------------

// The digest a download must have: `sha512` when it is a string of 128 hexadecimal digits,
// else `sha1` when it is one of 40; none when `hashes` holds neither.
std::optional<ExpectedDigest> expected_digest(const std::optional<nlohmann::json>& hashes);

}  // namespace tarnwick::modpack
