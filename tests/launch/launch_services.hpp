// The outside services one launch needs, faked on a FakeServer: a game version whose client is
// the test game (game_jar.hpp) with the library jar as its one library and an empty asset index,
// and the Fabric and Quilt metadata services with a loader whose profile puts the test loader's
// jar on the class path and makes its class the main class. The Forge and NeoForge repositories
// serve the fake installer (forge_jars.hpp) on request, each jar with its ".sha1" beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "config/settings.hpp"
#include "fakes/fake_game_service.hpp"
#include "fakes/fake_server.hpp"
#include "forge_jars.hpp"
#include "game_jar.hpp"
#include "json/write.hpp"
#include "support.hpp"

namespace tarnwick::testing {

inline constexpr const char* kGameVersion = "1.20.1";
inline constexpr const char* kFabricLoaderVersion = "0.15.11";
inline constexpr const char* kQuiltLoaderVersion = "0.26.0";
inline constexpr const char* kForgeVersion = "47.2.0";
inline constexpr const char* kNeoForgeVersion = "21.1.77";

// How much the served game version holds beyond the test game: small class-path jars of their own
// after its one library, and asset objects (by default none of either).
struct LaunchVersionSize {
    std::size_t extra_libraries = 0;
    std::size_t asset_objects = 0;
};

struct LaunchServices {
    FakeServer& server;
    std::filesystem::path data_dir;

    // Serves everything and returns settings pointing at it.
    Settings start(const LaunchVersionSize& size = {}) {
        const auto client = read_file(game_jars().client);
        const auto library = read_file(game_jars().library);
        const auto loader = read_file(game_jars().loader);
        nlohmann::json objects = nlohmann::json::object();
        for (std::size_t i = 0; i < size.asset_objects; ++i) {
            const auto body = fake_bytes(100 + i % 200, static_cast<unsigned>(i + 1));
            const auto hash = sha1_hex(body);
            objects[fmt::format("minecraft/bench/object-{:06}", i)] = {{"hash", hash}, {"size", body.size()}};
            server.route("GET", fmt::format("/resources/{}/{}", hash.substr(0, 2), hash), FakeReply::text(body));
        }
        const std::string index = json::to_json_compact(nlohmann::json{{"objects", objects}});
        server.route("GET", "/objects/client.jar", FakeReply::text(client));
        server.route("GET", "/libraries/tarnwick/test/greeting/1.0/greeting-1.0.jar", FakeReply::text(library));
        server.route("GET", "/packages/index/5.json", FakeReply::json(index));

        nlohmann::json library_entry = {
            {"name", "tarnwick.test:greeting:1.0"},
            {"downloads",
             {{"artifact",
               {{"path", "tarnwick/test/greeting/1.0/greeting-1.0.jar"},
                {"sha1", sha1_hex(library)},
                {"size", library.size()},
                {"url", server.url("/libraries/tarnwick/test/greeting/1.0/greeting-1.0.jar")}}}}}};
        auto libraries = nlohmann::json::array({library_entry});
        for (std::size_t i = 0; i < size.extra_libraries; ++i) {
            const auto path = fmt::format("tarnwick/bench/filler-{0}/1.0/filler-{0}-1.0.jar", i);
            const auto jar = make_zip(
                {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                 {fmt::format("tarnwick/bench/filler{}/data.bin", i), fake_bytes(2000, 7000 + i)}});
            server.route("GET", "/libraries/" + path, FakeReply::text(jar));
            libraries.push_back({{"name", fmt::format("tarnwick.bench:filler-{}:1.0", i)},
                                 {"downloads",
                                  {{"artifact",
                                    {{"path", path},
                                     {"sha1", sha1_hex(jar)},
                                     {"size", jar.size()},
                                     {"url", server.url("/libraries/" + path)}}}}}});
        }
        nlohmann::json description = {
            {"id", kGameVersion},
            {"type", "release"},
            {"mainClass", kGameMainClass},
            {"assets", "5"},
            {"assetIndex",
             {{"id", "5"},
              {"sha1", sha1_hex(index)},
              {"size", index.size()},
              {"totalSize", 0},
              {"url", server.url("/packages/index/5.json")}}},
            {"downloads",
             {{"client",
               {{"sha1", sha1_hex(client)}, {"size", client.size()}, {"url", server.url("/objects/client.jar")}}}}},
            {"libraries", libraries},
            {"arguments",
             {{"game",
               {"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--version", "${version_name}",
                "--gameDir", "${game_directory}", "--accessToken", "${auth_access_token}", "--userType",
                "${user_type}"}},
              {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}}};
        const auto description_text = json::to_json_compact(description);
        server.route("GET", "/packages/1.20.1.json", FakeReply::json(description_text));
        const nlohmann::json manifest = {{"latest", {{"release", kGameVersion}, {"snapshot", kGameVersion}}},
                                         {"versions",
                                          {{{"id", kGameVersion},
                                            {"type", "release"},
                                            {"url", server.url("/packages/1.20.1.json")},
                                            {"sha1", sha1_hex(description_text)}}}}};
        server.route("GET", "/mc/game/version_manifest_v2.json", FakeReply::json(json::to_json_compact(manifest)));

        // The loaders: one library each, Fabric's with its own repository, Quilt's from the
        // default one.
        server.route("GET", "/maven/tarnwick/test/fabric-knot/1.0/fabric-knot-1.0.jar", FakeReply::text(loader));
        server.route("GET", "/quilt-maven/tarnwick/test/quilt-knot/1.0/quilt-knot-1.0.jar", FakeReply::text(loader));
        serve_profile(
            "/fabric/v2", kFabricLoaderVersion, "fabric",
            {{"name", "tarnwick.test:fabric-knot:1.0"}, {"url", server.url("/maven/")}, {"sha1", sha1_hex(loader)}});
        serve_profile("/quilt/v3", kQuiltLoaderVersion, "quilt", {{"name", "tarnwick.test:quilt-knot:1.0"}});
        server.route("GET", fmt::format("/fabric/v2/versions/loader/{}", kGameVersion),
                     FakeReply::json(fmt::format(R"([{{"loader":{{"version":"0.16.0-beta","stable":false}}}},)"
                                                 R"({{"loader":{{"version":"{}","stable":true}}}}])",
                                                 kFabricLoaderVersion)));
        server.route("GET", fmt::format("/quilt/v3/versions/loader/{}", kGameVersion),
                     FakeReply::json(fmt::format(R"([{{"loader":{{"version":"0.27.0-beta.1"}}}},)"
                                                 R"({{"loader":{{"version":"{}"}}}}])",
                                                 kQuiltLoaderVersion)));

        Settings settings;
        settings.gameMetaBase = server.url("");
        settings.gameAssetsBase = server.url("/resources");
        settings.gameLibrariesBase = server.url("/libraries");
        settings.fabricMetaBase = server.url("/fabric/v2");
        settings.quiltMetaBase = server.url("/quilt/v3");
        settings.quiltMavenBase = server.url("/quilt-maven");
        settings.mavenCentralBase = server.url("/central");
        settings.forgeMavenBase = server.url("/forge-maven");
        settings.neoforgeMavenBase = server.url("/neoforge-maven");
        settings.dataDir = data_dir.string();
        return settings;
    }

    // The installer's address below the fake server: the Forge one for a game version, else NeoForge's.
    static std::string forge_installer_path(const std::string& minecraft, const std::string& forge) {
        return fmt::format("/forge-maven/net/minecraftforge/forge/{0}-{1}/forge-{0}-{1}-installer.jar", minecraft,
                           forge);
    }
    static std::string neoforge_installer_path(const std::string& neoforge) {
        return fmt::format("/neoforge-maven/releases/net/neoforged/neoforge/{0}/neoforge-{0}-installer.jar", neoforge);
    }

    // Serves the fake installer (or other bytes) at the path with the digest text beside it
    // (by default the bytes' own SHA-1, as the repositories publish it); and the library the
    // installed profile names.
    void serve_installer(const std::string& path, std::optional<std::string> bytes = std::nullopt,
                         std::optional<std::string> digest_text = std::nullopt) {
        const std::string jar = bytes ? *bytes : read_file(forge_jars().installer);
        server.route("GET", path, FakeReply::text(jar));
        server.route("GET", path + ".sha1", FakeReply::text(digest_text ? *digest_text : sha1_hex(jar)));
        server.route("GET", std::string("/forge-maven/") + kForgeExtraPath,
                     FakeReply::text(read_file(forge_jars().extra)));
    }

    // What the next installer run does: "install", "fail", "hang", "nowrite" or "halfway".
    void set_installer_mode(const std::string& mode) const {
        write_file(data_dir / "minecraft-cache/fake-installer.properties",
                   fmt::format("mode={}\nmaven={}\n", mode, server.url("/forge-maven")));
    }
    // How often an installer has run against the cache.
    std::size_t installer_runs() const {
        const auto runs = data_dir / "minecraft-cache/fake-installer-runs.txt";
        return std::filesystem::exists(runs) ? read_file(runs).size() / 4 : 0;
    }

    void serve_profile(const std::string& root, const std::string& version, const std::string& marker,
                       nlohmann::json library) {
        const nlohmann::json profile = {
            {"id", fmt::format("{}-loader-{}-{}", marker, version, kGameVersion)},
            {"inheritsFrom", kGameVersion},
            {"mainClass", kLoaderMainClass},
            {"libraries", nlohmann::json::array({library})},
            {"arguments", {{"jvm", {fmt::format("-Dtarnwick.loader={}", marker)}}, {"game", {"--loaderArg"}}}}};
        server.route("GET", fmt::format("{}/versions/loader/{}/{}/profile/json", root, kGameVersion, version),
                     FakeReply::json(json::to_json_compact(profile)));
    }

    // An instance folder under the instances root with its pack metadata and the game's mode.
    std::filesystem::path make_instance(const std::string& name, const std::string& pack_meta,
                                        const std::string& mode = "0") const {
        const auto folder = data_dir / "instances" / name;
        write_file(folder / "tarnwick-pack.json", pack_meta);
        write_file(folder / "mode.txt", mode);
        return folder;
    }
};

}  // namespace tarnwick::testing
