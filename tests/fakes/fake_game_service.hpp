// The game vendor's services, faked on a FakeServer: a version manifest, version descriptions of
// realistic shape (a modern one with argument lists and natives libraries, a legacy one with one
// argument text, classifier natives and a virtual asset index), client jars, libraries, asset
// indexes and asset objects, all generated deterministically.
//
//   FakeServer server;
//   FakeGameService game(server);
//   const auto& modern = game.add_version({.id = "1.20.1"});
//   const auto& legacy = game.add_version({.id = "1.8.9", .legacy = true});
//   auto settings = game.settings(temp.path());   // addresses on 127.0.0.1, data folder in temp
//
// URL paths: the manifest at "/mc/game/version_manifest_v2.json", descriptions and indexes under
// "/v1/packages/", clients under "/v1/objects/", libraries under "/libraries/", asset objects
// under "/resources/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "fakes/fake_server.hpp"

namespace tarnwick::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    bool directory = false;
};

// A ZIP archive (deflated entries) with the entries in order, as bytes.
std::string make_zip(const std::vector<ZipEntry>& entries);

struct FakeVersionShape {
    std::string id;
    bool legacy = false;
    std::size_t class_path_libraries = 4;  // plain jars besides the natives
    std::size_t library_size = 4096;
    std::size_t client_size = 64 * 1024;
    std::size_t asset_objects = 60;
    std::size_t asset_size = 300;
    bool sha1_in_manifest = true;  // false: the manifest lists the description with an empty sha1
};

// What a version's installation on Linux is expected to produce.
struct FakeVersion {
    std::string id;
    std::string assets;  // the asset index name
    std::string description;
    std::string description_path;  // URL path
    bool sha1_in_manifest = true;
    std::string client_path;       // URL path
    std::string client_sha1;
    std::string asset_index_path;  // URL path
    // Library paths below the libraries folder, in description order, that Linux selects.
    std::vector<std::string> linux_libraries;
    std::vector<bool> linux_library_is_native;
    // File names the Linux native jars extract.
    std::vector<std::string> linux_native_files;
    std::vector<std::string> library_paths;  // URL paths of the Linux libraries
    std::vector<std::string> asset_names;    // in index order (byte order of names)
    std::vector<std::string> asset_paths;    // URL paths, same order
    std::uint64_t linux_bytes = 0;           // client, Linux libraries, index and objects
};

class FakeGameService {
public:
    explicit FakeGameService(FakeServer& server);

    // Generates the version, serves its files and lists it in the manifest (in adding order).
    const FakeVersion& add_version(const FakeVersionShape& shape);
    // Serves the manifest again as it stands (add_version does this itself).
    void publish_manifest();

    // Settings whose game addresses point at the server and whose data folder is `data_dir`.
    Settings settings(const std::filesystem::path& data_dir) const;

    static constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

private:
    FakeServer& server_;
    std::deque<FakeVersion> versions_;  // references handed out stay valid
    unsigned next_seed_ = 1;
};

}  // namespace tarnwick::testing
