// What the install reads: the Modrinth API's answers about a modpack project (its versions with
// their files, and the project itself), and its rules on the pack index "modrinth.index.json"
// inside a .mrpack archive (whose records, shared with the instance listing, are
// instances/pack_files.hpp's, read here in their own, strict view). Each record holds only what
// the install uses; other keys are skipped.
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
#include "instances/pack_files.hpp"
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
                           json::required("version_number", &R::version_number), json::required("loaders", &R::loaders),
                           json::required("game_versions", &R::game_versions), json::required("files", &R::files));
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

// Whether the install leaves this entry out: its `env.client` is exactly "unsupported".
bool is_skipped_on_client(const instances::PackFile& file);

// "forge {}", "neoforge {}", "fabric {}" or "quilt {}" for the first loader the pack names.
std::optional<std::string> loader_label(const instances::PackDependencies& dependencies);

// ---- Digests ------------------------------------------------------------------------------

// The digest a download must have: `sha512` when it is a string of 128 hexadecimal digits,
// else `sha1` when it is one of 40; none when `hashes` holds neither.
std::optional<ExpectedDigest> expected_digest(const std::optional<nlohmann::json>& hashes);

}  // namespace tarnwick::modpack
