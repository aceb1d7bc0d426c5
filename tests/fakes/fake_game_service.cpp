/*
 * Publishes made-up game versions on a fake HTTP server: libraries, native jars, assets, a client
 * jar, the description that ties them together and the manifest that lists the descriptions. A
 * builder serves the files first, because the description needs their digests, and the manifest in
 * turn needs the digest of the description. Along the way it records which files a client on Linux
 * should fetch and how many bytes they add up to. One seed counter runs through all versions, so
 * each generated body draws a seed of its own.
 */
#include "fakes/fake_game_service.hpp"

#include <zip.h>

#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "json/write.hpp"

namespace tarnwick::testing {

// Builds the archive in memory with libzip and returns its bytes, with the entries in the order
// given. A step that fails while the archive is being made throws with the name of that step.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer that grows as the archive is written into it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) throw std::runtime_error("zip buffer");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip open");
    // Closing the archive gives up its reference to the buffer. The extra one taken here keeps the
    // written bytes readable until zip_source_free.
    zip_source_keep(buffer);
    for (const auto& entry : entries) {
        if (entry.directory) {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip dir");
            continue;
        }
        // The last argument leaves ownership with `entries`: libzip keeps only the pointer and
        // reads the content when the archive is closed, so the entries must stay alive and
        // unchanged until then.
        zip_source_t* content = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (content == nullptr || zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8) < 0) {
            throw std::runtime_error("zip add " + entry.name);
        }
    }
    // The contents are read and written out here. After success `archive` is gone and must not be
    // used again.
    if (zip_close(archive) != 0) throw std::runtime_error("zip close");
    std::string bytes;
    if (zip_source_open(buffer) == 0) {
        char piece[64 * 1024];
        // Reads up to 64 KiB at a time; zero marks the end of the data.
        for (zip_int64_t got; (got = zip_source_read(buffer, piece, sizeof piece)) > 0;) {
            bytes.append(piece, static_cast<std::size_t>(got));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

namespace {

// Dots turn into slashes in the group only. For "org.lwjgl", "lwjgl", "3.3.1" and "natives-linux"
// the result is org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar.
std::string maven_path(const std::string& group, const std::string& artifact, const std::string& version,
                       const std::string& classifier = "") {
    std::string group_path = group;
    for (auto& c : group_path) c = c == '.' ? '/' : c;
    const auto file = classifier.empty() ? fmt::format("{}-{}.jar", artifact, version)
                                         : fmt::format("{}-{}-{}.jar", artifact, version, classifier);
    return fmt::format("{}/{}/{}/{}", group_path, artifact, version, file);
}

FakeReply file_reply(std::string body) {
    FakeReply reply;
    reply.body = std::move(body);
    return reply;
}

// With no system and no architecture the `os` object is left out, and the rule matches everywhere.
// The last matching rule decides, so an allow for all followed by a disallow for "osx" means every
// system but that one.
nlohmann::json os_rule(const std::string& action, const std::string& os, const std::string& arch = "") {
    nlohmann::json rule = {{"action", action}};
    if (!os.empty()) rule["os"]["name"] = os;
    if (!arch.empty()) rule["os"]["arch"] = arch;
    return rule;
}

// Builds one version's files and description while it serves them.
struct VersionBuilder {
    // The references belong to the caller and must outlive the builder. `seed` moves the caller's
    // counter forward, so the next version goes on where this one stopped.
    FakeServer& server;
    const FakeVersionShape& shape;
    unsigned& seed;
    FakeVersion out;
    // Filled by the library steps, which therefore have to run before the description is put
    // together.
    nlohmann::json libraries = nlohmann::json::array();

    // Returns the digest of what it serves. It is taken first, because the body is moved into the
    // route afterwards.
    std::string serve(const std::string& path, std::string body) {
        const auto sha1 = sha1_hex(body);
        server.route("GET", path, file_reply(std::move(body)));
        return sha1;
    }

    // Serves the file and returns its download entry, so an entry cannot exist without its file.
    // The url carries the /libraries/ prefix, while `path` stays relative to it.
    nlohmann::json artifact(const std::string& path, const std::string& body) {
        const auto url_path = "/libraries/" + path;
        const auto size = body.size();
        const auto sha1 = serve(url_path, body);
        return {{"path", path}, {"sha1", sha1}, {"size", size}, {"url", server.url(url_path)}};
    }

    // Keeps the lists of libraries in step, index by index. Call it once for each library file
    // that Linux has to fetch, and for no other, or the byte total goes wrong as well.
    void expect_linux(const std::string& path, std::size_t size, bool native) {
        out.linux_libraries.push_back(path);
        out.linux_library_is_native.push_back(native);
        out.library_paths.push_back("/libraries/" + path);
        out.linux_bytes += size;
    }

    void plain_libraries() {
        for (std::size_t i = 0; i < shape.class_path_libraries; ++i) {
            const auto group = i % 2 == 0 ? "com.example.core" : "org.example.util";
            const auto name = fmt::format("lib{}", i);
            const auto version = fmt::format("1.{}.0", i);
            const auto path = maven_path(group, name, version);
            // Each library asks for 7 bytes more than the one before, so a mix-up shows in the
            // size as well as in the digest. With a library_size of 1000, lib2 asks for 1014.
            const auto body = fake_bytes(shape.library_size + i * 7, seed++);
            libraries.push_back({{"name", fmt::format("{}:{}:{}", group, name, version)},
                                 {"downloads", {{"artifact", artifact(path, body)}}}});
            expect_linux(path, body.size(), false);
        }
    }

    // Newer descriptions: one natives jar per system as a library of its own, chosen by os rules;
    // the game finds the native files in them on the class path.
    void modern_natives() {
        struct Native {
            std::string classifier, os, arch;
        };
        // The "osx" row without an architecture matches arm64 as well, so a client there is
        // allowed both macOS jars.
        const std::vector<Native> natives = {{"natives-linux", "linux", ""},
                                             {"natives-windows", "windows", ""},
                                             {"natives-macos", "osx", ""},
                                             {"natives-macos-arm64", "osx", "arm64"}};
        for (const auto& artifact_name : {"lwjgl", "lwjgl-glfw"}) {
            for (const auto& native : natives) {
                const auto path = maven_path("org.lwjgl", artifact_name, "3.3.1", native.classifier);
                const auto body = make_zip(
                    {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                     {fmt::format("{}/x64/org/lwjgl/lib{}.so", native.os, artifact_name), fake_bytes(2000, seed++)}});
                libraries.push_back({{"name", fmt::format("org.lwjgl:{}:3.3.1:{}", artifact_name, native.classifier)},
                                     {"downloads", {{"artifact", artifact(path, body)}}},
                                     {"rules", nlohmann::json::array({os_rule("allow", native.os, native.arch)})}});
                // The jars of all four rows are served, but only the Linux one is expected. It is
                // passed as not native because that flag marks jars to be unpacked, and this one
                // stays whole.
                if (native.os == "linux") expect_linux(path, body.size(), false);
            }
        }
        // Kept everywhere but on osx.
        const auto path = maven_path("org.example", "no-osx", "2.0");
        const auto body = fake_bytes(1500, seed++);
        libraries.push_back({{"name", "org.example:no-osx:2.0"},
                             {"downloads", {{"artifact", artifact(path, body)}}},
                             {"rules", nlohmann::json::array({os_rule("allow", ""), os_rule("disallow", "osx")})}});
        expect_linux(path, body.size(), false);
        // No download at all: nothing to fetch.
        libraries.push_back({{"name", "org.example:metadata-only:1.0"}});
    }

    // Older descriptions: native jars as classifiers of one library, picked through `natives`.
    void legacy_natives() {
        // `library` is the full name listed in the description; the other names build the path.
        // `linux_files` are the files that should come out of the Linux jar.
        struct Platform {
            std::string library, group, artifact, version;
            std::vector<std::string> linux_files;
        };
        const std::vector<Platform> platforms = {
            {"org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209",
             "org.lwjgl.lwjgl",
             "lwjgl-platform",
             "2.9.4-nightly-20150209",
             {"liblwjgl64.so", "libopenal64.so"}},
            {"net.java.jinput:jinput-platform:2.0.5",
             "net.java.jinput",
             "jinput-platform",
             "2.0.5",
             {"libjinput-linux64.so"}},
        };
        for (const auto& platform : platforms) {
            nlohmann::json classifiers = nlohmann::json::object();
            for (const auto& os : {"linux", "osx", "windows"}) {
                const auto classifier = fmt::format("natives-{}", os);
                const auto path = maven_path(platform.group, platform.artifact, platform.version, classifier);
                // signed.so has the ending of a library but lies under META-INF/, which the
                // `extract` entry below excludes, so an extraction that goes by the ending alone
                // would be caught.
                std::vector<ZipEntry> entries = {{"META-INF/", "", true},
                                                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                                 {"META-INF/signed.so", "not a library to extract"}};
                // `os` is a C string here; making it a std::string compares the text and not the
                // pointers.
                if (std::string(os) == "linux") {
                    for (const auto& file : platform.linux_files) entries.push_back({file, fake_bytes(3000, seed++)});
                } else {
                    entries.push_back(
                        {fmt::format("{}.{}", platform.artifact, os == std::string("osx") ? "dylib" : "dll"),
                         fake_bytes(3000, seed++)});
                }
                const auto body = make_zip(entries);
                // The jars of all three systems are served, so picking the wrong one shows up in
                // the requests and not as a failed download.
                classifiers[classifier] = artifact(path, body);
                if (std::string(os) == "linux") {
                    expect_linux(path, body.size(), true);
                    for (const auto& file : platform.linux_files) out.linux_native_files.push_back(file);
                }
            }
            // An osx classifier is offered although the rules refuse osx, so a client has to apply
            // the rules before it looks at `natives`.
            libraries.push_back(
                {{"name", platform.library},
                 {"downloads", {{"classifiers", classifiers}}},
                 {"extract", {{"exclude", {"META-INF/"}}}},
                 {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}},
                 {"rules", nlohmann::json::array({os_rule("allow", ""), os_rule("disallow", "osx")})}});
        }
        // Windows and osx only; its windows classifier is written with an architecture placeholder.
        const auto osx_path = maven_path("tv.twitch", "twitch-platform", "6.5", "natives-osx");
        // `natives` names a windows classifier for which `classifiers` has no download. Linux is
        // refused by the rules, so nothing is recorded as expected.
        libraries.push_back(
            {{"name", "tv.twitch:twitch-platform:6.5"},
             {"downloads", {{"classifiers", {{"natives-osx", artifact(osx_path, fake_bytes(900, seed++))}}}}},
             {"natives", {{"osx", "natives-osx"}, {"windows", "natives-windows-${arch}"}}},
             {"rules", nlohmann::json::array({os_rule("allow", ""), os_rule("disallow", "linux")})}});
        // Only on osx.
        const auto bridge = maven_path("ca.weblite", "java-objc-bridge", "1.0.0");
        // A library that has rules is left out unless one of them allows it, so this single rule
        // is enough to refuse the other systems.
        libraries.push_back({{"name", "ca.weblite:java-objc-bridge:1.0.0"},
                             {"downloads", {{"artifact", artifact(bridge, fake_bytes(800, seed++))}}},
                             {"rules", nlohmann::json::array({os_rule("allow", "osx")})}});
    }

    // Serves the asset objects and returns the index as text. The index itself is served by
    // build(), which needs its digest for the path.
    std::string asset_index() {
        nlohmann::json objects = nlohmann::json::object();
        for (std::size_t i = 0; i < shape.asset_objects; ++i) {
            std::string name = shape.legacy ? fmt::format("sounds/step/stone{}.ogg", i)
                                            : fmt::format("minecraft/sounds/block/stone/hit{}.ogg", i);
            // The second object gets a name outside ASCII in both layouts, so a shape needs at
            // least two objects to cover that.
            if (i == 1) name = "minecraft/lang/übersicht.json";
            const auto body = fake_bytes(shape.asset_size + i % 13, seed++);
            const auto hash = sha1_hex(body);
            // Objects lie in a folder named by the first two digits of their hash: ab12... is
            // served as /resources/ab/ab12...
            const auto url_path = fmt::format("/resources/{}/{}", hash.substr(0, 2), hash);
            out.linux_bytes += body.size();
            server.route("GET", url_path, file_reply(body));
            objects[name] = {{"hash", hash}, {"size", body.size()}};
        }
        // A second pass, because the JSON object keeps its keys sorted: names and paths are
        // recorded in the order a reader of the index meets them, where hit10 comes before hit2.
        for (const auto& [name, object] : objects.items()) {
            out.asset_names.push_back(name);
            const std::string hash = object["hash"];
            out.asset_paths.push_back(fmt::format("/resources/{}/{}", hash.substr(0, 2), hash));
        }
        nlohmann::json index = {{"objects", objects}};
        if (shape.legacy) {
            // Old games look for their assets as plain files under their names, and these flags
            // ask the launcher to lay them out that way.
            index["virtual"] = true;
            index["map_to_resources"] = true;
        }
        return json::to_json_compact(index);
    }

    // The order of the steps counts. The description reads `libraries`, linux_bytes and the
    // digests, so it comes last. Each step also draws seeds, so moving one changes the contents of
    // the files made after it.
    void build() {
        out.id = shape.id;
        out.assets = shape.legacy ? "legacy" : "5";
        plain_libraries();
        if (shape.legacy) legacy_natives();
        else modern_natives();

        const auto client = fake_bytes(shape.client_size, seed++);
        out.client_sha1 = sha1_hex(client);
        out.client_path = fmt::format("/v1/objects/{}/client.jar", out.client_sha1);
        out.linux_bytes += client.size();
        serve(out.client_path, client);

        const auto index = asset_index();
        const auto index_sha1 = sha1_hex(index);
        out.asset_index_path = fmt::format("/v1/packages/{}/{}.json", index_sha1, out.assets);
        out.linux_bytes += index.size();
        serve(out.asset_index_path, index);

        // totalSize takes the sum as it stands here: the Linux libraries, the assets, the client
        // and the index, but not this description. The server entry points to a path that is not
        // routed here and is there to be left alone.
        nlohmann::json description = {
            {"assetIndex",
             {{"id", out.assets},
              {"sha1", index_sha1},
              {"size", index.size()},
              {"totalSize", out.linux_bytes},
              {"url", server.url(out.asset_index_path)}}},
            {"assets", out.assets},
            {"complianceLevel", shape.legacy ? 0 : 1},
            {"downloads",
             {{"client", {{"sha1", out.client_sha1}, {"size", client.size()}, {"url", server.url(out.client_path)}}},
              {"server", {{"sha1", "0000"}, {"size", 1}, {"url", server.url("/not-fetched/server.jar")}}}}},
            {"id", shape.id},
            {"libraries", libraries},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"minimumLauncherVersion", shape.legacy ? 14 : 21},
            {"releaseTime", "2023-06-12T13:25:51+00:00"},
            {"type", "release"},
        };
        // Older descriptions hold the arguments as one string with placeholders and name no Java
        // version.
        if (shape.legacy) {
            description["minecraftArguments"] =
                "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
                "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --accessToken ${auth_access_token}";
        } else {
            description["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", 17}};
            // An argument is either a plain string or an object with rules, whose `value` is again
            // a string or a list. Both forms appear here, so a reader has to handle each. The demo
            // and resolution entries depend on features, the others on the system.
            description["arguments"] = {
                {"game",
                 {"--username",
                  "${auth_player_name}",
                  "--version",
                  "${version_name}",
                  {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}},
                  {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                   {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}}}},
                {"jvm",
                 {{{"rules", {os_rule("allow", "osx")}}, {"value", {"-XstartOnFirstThread"}}},
                  {{"rules", {{{"action", "allow"}, {"os", {{"arch", "x86"}}}}}}, {"value", "-Xss1M"}},
                  "-Djava.library.path=${natives_directory}",
                  "-cp",
                  "${classpath}"}}};
            description["logging"] = {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}}}};
        }
        // Turned into text once and kept, because the path here and the manifest's digest are both
        // taken from exactly these bytes.
        out.description = json::to_json_pretty(description);
        out.sha1_in_manifest = shape.sha1_in_manifest;
        out.description_path = fmt::format("/v1/packages/{}/{}.json", sha1_hex(out.description), shape.id);
        serve(out.description_path, out.description);
    }
};

}  // namespace

// Publishes an empty manifest at once, so the manifest path answers even before a version is
// added.
FakeGameService::FakeGameService(FakeServer& server) : server_(server) { publish_manifest(); }

// The version has to be stored before the manifest is published again, since the manifest is made
// from the stored list. Two calls with the same shape still draw different seeds.
const FakeVersion& FakeGameService::add_version(const FakeVersionShape& shape) {
    VersionBuilder builder{server_, shape, next_seed_, {}};
    builder.build();
    versions_.push_back(std::move(builder.out));
    publish_manifest();
    return versions_.back();
}

// Builds the manifest from all versions so far and puts it in place of the one served before.
void FakeGameService::publish_manifest() {
    nlohmann::json versions = nlohmann::json::array();
    for (const auto& version : versions_) {
        // A version that was asked to come without a digest gets an empty `sha1`; the field itself
        // is still there.
        versions.push_back({{"id", version.id},
                            {"type", "release"},
                            {"url", server_.url(version.description_path)},
                            {"time", "2023-06-12T13:25:51+00:00"},
                            {"releaseTime", "2023-06-12T13:25:51+00:00"},
                            {"sha1", version.sha1_in_manifest ? sha1_hex(version.description) : ""},
                            {"complianceLevel", 1}});
    }
    // The first version added stays the latest, as release and as snapshot, however many follow.
    // Without versions it is an empty string.
    const std::string latest = versions_.empty() ? "" : versions_.front().id;
    const nlohmann::json manifest = {{"latest", {{"release", latest}, {"snapshot", latest}}}, {"versions", versions}};
    server_.route("GET", kManifestPath, FakeReply::json(json::to_json_compact(manifest)));
}

// The bases have to agree with the routes above: a library's `path` joined to the libraries base
// gives the same url as its download entry, and the assets base is followed by the two digits and
// the hash.
Settings FakeGameService::settings(const std::filesystem::path& data_dir) const {
    Settings settings;
    settings.gameMetaBase = server_.url("");
    settings.gameAssetsBase = server_.url("/resources");
    settings.gameLibrariesBase = server_.url("/libraries");
    settings.dataDir = data_dir.string();
    return settings;
}

}  // namespace tarnwick::testing
