// The vendor's version manifest (every published version and where its description is) and a
// version's asset index (every asset object by SHA-1). Read only; the cache keeps the index file
// as downloaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tarnwick::game {

namespace json = tarnwick::json;

// Read and not used, but required for the manifest to read at all.
struct ManifestLatest {
    std::string release;
    std::string snapshot;
};
constexpr auto describe_json(const ManifestLatest*) {
    using R = ManifestLatest;
    return json::record<R>("ManifestLatest", json::required("release", &R::release),
                           json::required("snapshot", &R::snapshot));
}

struct ManifestVersionEntry {
    std::string id;
    std::string type;
    std::string url;   // the version description
    std::string sha1;  // a cached description is reused only when it has this digest (if not empty)
};
constexpr auto describe_json(const ManifestVersionEntry*) {
    using R = ManifestVersionEntry;
    return json::record<R>("ManifestVersionEntry", json::required("id", &R::id), json::required("type", &R::type),
                           json::required("url", &R::url), json::required("sha1", &R::sha1));
}

struct VersionManifest {
    ManifestLatest latest;
    std::vector<ManifestVersionEntry> versions;  // document order
};
constexpr auto describe_json(const VersionManifest*) {
    using R = VersionManifest;
    return json::record<R>("VersionManifest", json::required("latest", &R::latest),
                           json::required("versions", &R::versions));
}

struct AssetObject {
    std::string hash;  // SHA-1, hexadecimal: the object's name in the cache
    std::uint64_t size = 0;
};
constexpr auto describe_json(const AssetObject*) {
    using R = AssetObject;
    return json::record<R>("AssetObject", json::required("hash", &R::hash), json::required("size", &R::size));
}

struct AssetIndex {
    std::map<std::string, AssetObject> objects;  // asset name -> object; a repeated name keeps the later
    std::optional<bool> virtual_;                // read, no effect
    std::optional<bool> map_to_resources;        // read, no effect
};
constexpr auto describe_json(const AssetIndex*) {
    using R = AssetIndex;
    return json::record<R>("AssetIndex", json::required("objects", &R::objects),
                           json::optional("virtual", &R::virtual_),
                           json::optional("map_to_resources", &R::map_to_resources));
}

// The first entry whose id equals `version_id` byte for byte; none when there is none.
const ManifestVersionEntry* find_manifest_version(const VersionManifest& manifest, std::string_view version_id);

}  // namespace tarnwick::game
