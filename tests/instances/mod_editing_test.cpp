/*
 * Runs adding and removing mods against a real instance folder and a fake service. The fixture's
 * offer sets up a version list and the jars behind it, add and remove call the code under test,
 * and the tests then read the mods folder and the pack index back from disk. An offer has to come
 * before the add that uses it, and a route set later for the same address takes the place of the
 * one offer made. Failure tests compare the error text together with what is left on disk and, in
 * several cases, whether the jar was requested at all.
 */
#include <gtest/gtest.h>

// The offered files below name only the fields that differ from the usual ones.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "instances/instance_listing.hpp"
#include "instances/mod_editing.hpp"
#include "instances_support.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::fake_bytes;
using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
using tarnwick::testing::InstanceFixture;
using tarnwick::testing::names_in;
using tarnwick::testing::read_file;
using tarnwick::testing::settings_for;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Relative to the instance folder. A file of the same name directly in the instance is a second,
// separate index: the listing turns to it when this one is absent, while an add leaves it
// untouched.
const auto kIndex = fs::path(".tarnwick") / "modrinth.index.json";

// Reads the file afresh on each call, so a test sees the state after its last edit. Text that does
// not parse marks the test as failed and gives a JSON null.
nlohmann::json index_of(const fs::path& instance) {
    auto value = json::parse_json_value(read_file(instance / kIndex));
    EXPECT_TRUE(value) << value.error();
    return value ? *value : nlohmann::json();
}

class ModEditing : public ::testing::Test {
protected:
    // A file of the fake file host and the version record that offers it.
    struct Offered {
        // Tests fill these fields with designated initialisers, which must follow the order of
        // declaration, so moving a field breaks the braces that name it.
        std::string id;
        std::string filename;
        std::string body;
        // This and the next field are JSON text, pasted unquoted into the version record.
        std::string loaders = R"(["fabric"])";
        std::string games = R"(["1.20.1"])";
        std::string hashes;  // JSON, or empty for the right sha1 and sha512
        bool primary = true;
    };

    // The "PROJ" segment is fixed, whatever project name is offered. The listing reads its project
    // id from this address, which is why a mod offered as "sodium" is listed under "PROJ".
    std::string url_of(const Offered& o) const {
        return server.url(fmt::format("/data/PROJ/versions/{}/{}", o.id, o.filename));
    }

    // The size and the default digests are computed from the body, so a record is truthful unless
    // a test sets hashes itself or serves another body under the same address. The text "null" in
    // hashes is not empty and therefore gives a record without digests.
    std::string version_json(const Offered& o) {
        const auto hashes = o.hashes.empty()
                                ? fmt::format(R"({{"sha1":"{}","sha512":"{}"}})", sha1_hex(o.body), sha512_hex(o.body))
                                : o.hashes;
        return fmt::format(
            R"({{"id":"{}","version_number":"1","loaders":{},"game_versions":{},"files":[{{"url":"{}","filename":"{}","primary":{},"size":{},"hashes":{}}}]}})",
            o.id, o.loaders, o.games, url_of(o), o.filename, o.primary ? "true" : "false", o.body.size(), hashes);
    }

    // Serves the versions under the project id and each body under its address.
    void offer(const std::string& project, const std::vector<Offered>& offered) {
        std::string list = "[";
        for (const auto& o : offered) {
            // The opening bracket alone has length 1, so the first version gets no comma before
            // it.
            if (list.size() > 1) list += ",";
            list += version_json(o);
            server.route("GET", fmt::format("/data/PROJ/versions/{}/{}", o.id, o.filename), FakeReply::text(o.body));
        }
        server.route("GET", fmt::format("/modrinth/v2/project/{}/version", project), FakeReply::json(list + "]"));
    }

    // The order here is project, loader, game version, version id, unlike AddModOptions, which
    // takes the version id before the loader. The optional arguments are strings of the same type,
    // so a swap would compile.
    Result<ModChangeResult> add(std::string project, std::optional<std::string> loader = {},
                                std::optional<std::string> mc = {}, std::optional<std::string> version = {}) {
        return add_mod_to_instance(settings, AddModOptions{f.instance.string(), std::move(project), std::move(version),
                                                           std::move(loader), std::move(mc)});
    }
    // Folds both outcomes into one string, so one comparison covers either and an unexpected
    // success names the file it placed. Each call performs a real add with its effects on disk.
    std::string add_error(std::string project, std::optional<std::string> loader = {},
                          std::optional<std::string> mc = {}, std::optional<std::string> version = {}) {
        auto added = add(std::move(project), std::move(loader), std::move(mc), std::move(version));
        return added ? "added " + added->fileName : added.error();
    }
    Result<ModChangeResult> remove(std::string mod_path) {
        return remove_mod_from_instance(settings, RemoveModOptions{f.instance.string(), std::move(mod_path)});
    }

    // The order of these members matters: settings takes the server's address and the data folder
    // from f while it is being initialised.
    FakeServer server;
    InstanceFixture f;
    Settings settings = settings_for(f.data, &server);
    // Long enough that a transfer cut after 1000 bytes stops well inside the body.
    const std::string jar = fake_bytes(300000, 7);
};

}  // namespace

// Of the four versions, forge1 fails on the loader and old on the game version. Both fab1 and fab0
// fit, and the one listed first by the service wins. The loader is given with its version, "fabric
// 0.16.10", yet matches the plain "fabric" of the record.
TEST_F(ModEditing, AddsTheMatchingVersionAndStartsAnIndex) {
    offer("sodium", {
                        {.id = "forge1", .filename = "forge.jar", .body = "f", .loaders = R"(["forge"])"},
                        {.id = "old", .filename = "old.jar", .body = "o", .games = R"(["1.20"])"},
                        {.id = "fab1", .filename = "sodium-1.0.jar", .body = jar},
                        {.id = "fab0", .filename = "sodium-0.9.jar", .body = "later"},
                    });
    auto added = add("sodium", "fabric 0.16.10", "1.20.1");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(
        json::to_json_compact(*added),
        fmt::format(
            R"({{"instancePath":"{}","action":"added","modPath":"mods/sodium-1.0.jar","fileName":"sodium-1.0.jar","sizeBytes":{}}})",
            f.instance.string(), jar.size()));
    EXPECT_EQ(read_file(f.instance / "mods" / "sodium-1.0.jar"), jar);
    // Also shows that the download left no temporary file beside the jar.
    EXPECT_EQ(names_in(f.instance / "mods"), std::vector<std::string>{"sodium-1.0.jar"});

    const auto index = index_of(f.instance);
    // With no index to begin from, the new one takes its name from the instance folder and starts
    // with an empty dependencies object.
    EXPECT_EQ(index["name"], "Pack (fabric)");
    EXPECT_EQ(index["versionId"], "custom");
    EXPECT_EQ(index["dependencies"], nlohmann::json::object());
    ASSERT_EQ(index["files"].size(), 1u);
    // The keys come out in alphabetical order, as nlohmann::json stores them, so the whole entry
    // can be compared as one text.
    EXPECT_EQ(json::to_json_compact(index["files"][0]),
              fmt::format(R"({{"downloads":["{}"],"env":{{"client":"required","server":"required"}},"fileSize":{},)"
                          R"("hashes":{{"sha1":"{}","sha512":"{}"}},"path":"mods/sodium-1.0.jar"}})",
                          server.url("/data/PROJ/versions/fab1/sodium-1.0.jar"), jar.size(), sha1_hex(jar),
                          sha512_hex(jar)));

    // The listing shows it with the ids read from the file host's address.
    auto listed = read_instance_manifest(settings, f.instance.string());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->mods.size(), 1u);
    EXPECT_EQ(listed->mods[0].modrinthProjectId, "PROJ");
    EXPECT_EQ(listed->mods[0].modrinthVersionId, "fab1");
    EXPECT_EQ(listed->mods[0].sizeBytes, jar.size());
}

TEST_F(ModEditing, VersionChoiceTexts) {
    offer("p", {
                   {.id = "neo", .filename = "neo.jar", .body = "n", .loaders = R"(["neoforge"])"},
                   {.id = "fab", .filename = "fab.jar", .body = "f"},
               });
    server.route("GET", "/modrinth/v2/project/nofiles/version",
                 FakeReply::json(R"([{"id":"empty","loaders":["fabric"],"game_versions":["1.20.1"],"files":[]}])"));

    // The loader's name is compared without regard to case and without the version after it.
    EXPECT_EQ(add_error("p", "NeoForge 21.1.77", "1.20.1"), "added neo.jar");
    // The name has to match as a whole: "forge" does not accept a version made for "neoforge".
    EXPECT_EQ(add_error("p", "Forge", "1.20.1"),
              "no compatible version for loader=forge mc=1.20.1. Mod may target a different setup.");
    // Game versions are compared exactly too, so 1.20 does not stand for 1.20.1.
    EXPECT_EQ(add_error("p", "fabric", "1.20"),
              "no compatible version for loader=fabric mc=1.20. Mod may target a different setup.");
    // "vanilla" sets no loader filter, hence "any" in the text. What rules this version out is its
    // empty file list; asked for by id below, the same version gives a more exact error.
    EXPECT_EQ(add_error("nofiles", "vanilla"),
              "no compatible version for loader=any mc=any. Mod may target a different setup.");
    EXPECT_EQ(add_error("p", {}, {}, "missing"), "version missing not found");
    EXPECT_EQ(add_error("nofiles", {}, {}, "empty"), "version has no files");
    // A version named exactly is taken whatever its loader.
    EXPECT_EQ(add_error("p", "quilt", "9.9", "fab"), "added fab.jar");
}

TEST_F(ModEditing, ReplacesItsOwnOldEntryAndKeepsEverythingElse) {
    // The index names mods/x.jar twice, but no such jar is on disk, so the add is not refused as a
    // duplicate.
    write_file(f.instance / kIndex,
               R"({"formatVersion":1,"name":"Kept","summary":"s","dependencies":{"minecraft":"1.20.1"},
        "files":[{"path":"mods/x.jar","hashes":{"sha1":"old"},"custom":1},{"path":"config/a.toml","x":true},
                 {"path":"mods/x.jar"}]})");
    write_file(f.instance / "modrinth.index.json", R"({"files":[]})");
    // With null digests there is nothing to compare the download with, and the entry below records
    // both digests as null instead of leaving the keys out.
    offer("x", {{.id = "v", .filename = "x.jar", .body = "new", .hashes = "null"}});
    ASSERT_TRUE(add("x"));
    const auto index = index_of(f.instance);
    EXPECT_EQ(index["summary"], "s");
    EXPECT_EQ(index["name"], "Kept");
    // Three entries become two: both old ones for mods/x.jar go, config/a.toml stays, and the new
    // entry is appended at the end.
    ASSERT_EQ(index["files"].size(), 2u);
    EXPECT_EQ(index["files"][0]["path"], "config/a.toml");
    EXPECT_EQ(index["files"][1]["path"], "mods/x.jar");
    EXPECT_EQ(index["files"][1]["hashes"], nlohmann::json::parse(R"({"sha1":null,"sha512":null})"));
    // The length of the body "new".
    EXPECT_EQ(index["files"][1]["fileSize"], 3);
    EXPECT_EQ(read_file(f.instance / "modrinth.index.json"), R"({"files":[]})");
    const auto text = read_file(f.instance / kIndex);
    // The index is rewritten with two-space indents and sorted keys, so "dependencies" now comes
    // before "formatVersion", which stood first in the old text. There is no newline at the end.
    EXPECT_TRUE(text.starts_with("{\n  \"dependencies\": {\n    \"minecraft\": \"1.20.1\"\n  },\n  \"files\": ["))
        << text;
    EXPECT_NE(text.back(), '\n');
}

TEST_F(ModEditing, IndexShapes) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    offer("b", {{.id = "b", .filename = "b.jar", .body = "b"}});

    // A "files" value that is not a list is replaced by a fresh list holding just the new entry.
    write_file(f.instance / kIndex, R"({"files":{"not":"a list"},"name":"N"})");
    ASSERT_TRUE(add("a"));
    EXPECT_EQ(index_of(f.instance)["files"].size(), 1u);
    EXPECT_EQ(index_of(f.instance)["files"][0]["path"], "mods/a.jar");

    // This is valid JSON, so it gets past the parse that stops a damaged index before the
    // download. The wrong shape is noticed once the jar is already in place.
    write_file(f.instance / kIndex, "[1]");
    EXPECT_EQ(add_error("b"), "manifest is not an object");
    EXPECT_EQ(read_file(f.instance / "mods" / "b.jar"), "b");  // the jar stays; remove clears it
    EXPECT_EQ(read_file(f.instance / kIndex), "[1]");
}

TEST_F(ModEditing, ADamagedIndexIsReportedBeforeAnythingIsFetched) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    // The closing bracket and brace are missing. Writing a fresh index over this text would lose
    // the entry for keep.jar, so the add has to stop and leave each byte as it was.
    const std::string damaged = R"({"files":[{"path":"mods/keep.jar"})";
    write_file(f.instance / kIndex, damaged);
    const auto error = add_error("a");
    EXPECT_TRUE(error.starts_with("parse manifest: ")) << error;
    EXPECT_EQ(read_file(f.instance / kIndex), damaged);
    // No hit on the jar's address shows that the index is parsed before the download begins.
    EXPECT_EQ(server.hits("/data/PROJ/versions/a/a.jar"), 0u);
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "a.jar"));
}

TEST_F(ModEditing, NothingIsEverOverwritten) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "new"}});
    const auto already = "a.jar already exists in this instance. Remove it first.";
    write_file(f.instance / "mods" / "a.jar", "mine");
    EXPECT_EQ(add_error("a"), already);
    EXPECT_EQ(read_file(f.instance / "mods" / "a.jar"), "mine");

    // A folder counts as a taken name just as a file does.
    fs::remove(f.instance / "mods" / "a.jar");
    fs::create_directory(f.instance / "mods" / "a.jar");
    EXPECT_EQ(add_error("a"), already);

    // A planted link, even a dangling one, is not written through.
    fs::remove(f.instance / "mods" / "a.jar");
    const auto victim = f.temp.path() / "victim.txt";
    // An existence check that follows links would find nothing here, since the target is missing,
    // and a plain write would then create victim.txt. The check therefore has to look at the link
    // itself.
    fs::create_symlink(victim, f.instance / "mods" / "a.jar");
    EXPECT_EQ(add_error("a"), already);
    EXPECT_FALSE(fs::exists(victim));
    // Covers the three attempts above: a taken name is refused before the jar is requested.
    EXPECT_EQ(server.hits("/data/PROJ/versions/a/a.jar"), 0u);
}

TEST_F(ModEditing, ANameTakenDuringTheDownloadIsLeftAlone) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = jar}});
    // Takes the place of the route that offer set. The handler runs while the add waits for its
    // answer, so the jar appears after the early check of the name has passed. The final step that
    // puts the download in place must therefore refuse an existing file by itself; a plain rename
    // would replace it.
    server.route("GET", "/data/PROJ/versions/a/a.jar", [&](const httplib::Request&, httplib::Response& response) {
        write_file(f.instance / "mods" / "a.jar", "arrived first");
        response.set_content(jar, "application/java-archive");
    });
    EXPECT_EQ(add_error("a"), "a.jar already exists in this instance. Remove it first.");
    EXPECT_EQ(read_file(f.instance / "mods" / "a.jar"), "arrived first");
    EXPECT_EQ(names_in(f.instance / "mods"), std::vector<std::string>{"a.jar"});
    // The index is edited after the jar is placed, so a refused jar leaves no entry behind.
    EXPECT_FALSE(fs::exists(f.instance / kIndex));
}

TEST_F(ModEditing, DigestsAreVerified) {
    // The sha1 is right and the sha512 is wrong, so a matching weaker digest does not make up for
    // a failed sha512.
    offer("bad512",
          {{.id = "a",
            .filename = "a.jar",
            .body = jar,
            .hashes = fmt::format(R"({{"sha1":"{}","sha512":"{}"}})", sha1_hex(jar), std::string(128, '0'))}});
    // With no sha512 in the record, the sha1 is what gets checked.
    offer("bad1", {{.id = "b", .filename = "b.jar", .body = jar, .hashes = R"({"sha1":"0123"})"}});
    // The right digest in upper case must be accepted, as hex digits mean the same in either case.
    // The cast to unsigned char is needed because std::toupper is undefined for negative values.
    offer("upper", {{.id = "c", .filename = "c.jar", .body = jar, .hashes = fmt::format(R"({{"sha512":"{}"}})", [&] {
                                                                      auto hex = sha512_hex(jar);
                                                                      for (auto& ch : hex)
                                                                          ch = static_cast<char>(std::toupper(
                                                                              static_cast<unsigned char>(ch)));
                                                                      return hex;
                                                                  }())}});
    EXPECT_EQ(add_error("bad512"),
              fmt::format("sha512 mismatch for a.jar: expected {} got {}", std::string(128, '0'), sha512_hex(jar)));
    EXPECT_EQ(add_error("bad1"), fmt::format("sha1 mismatch for b.jar: expected 0123 got {}", sha1_hex(jar)));
    // fs::is_empty throws on a missing path, so this also expects the mods folder to exist: it is
    // made before the download, and neither failed jar nor temporary file stays in it.
    EXPECT_TRUE(fs::is_empty(f.instance / "mods"));
    EXPECT_FALSE(fs::exists(f.instance / kIndex));
    EXPECT_EQ(add_error("upper"), "added c.jar");
}

TEST_F(ModEditing, FailedTransfersLeaveNothingBehind) {
    offer("cut", {{.id = "a", .filename = "a.jar", .body = jar}});
    // The server stops after 1000 of the 300000 bytes. The three failures in this test carry
    // different prefixes: "stream" for a broken body, "download http" for an error status, and
    // "download" with the file name when no connection is made.
    server.route("GET", "/data/PROJ/versions/a/a.jar", FakeReply{.body = jar, .cut_after = 1000});
    offer("gone", {{.id = "b", .filename = "b.jar", .body = "b"}});
    server.route("GET", "/data/PROJ/versions/b/b.jar", FakeReply::text("missing", 404));
    // This record has no loaders, game versions or hashes. It is still chosen, because the add
    // sets no filter.
    server.route(
        "GET", "/modrinth/v2/project/refused/version",
        FakeReply::json(
            R"([{"id":"c","files":[{"url":"http://127.0.0.1:9/c.jar","filename":"c.jar","primary":true,"size":1}]}])"));

    // The add_error after the stream operator runs only when the check fails, as GoogleTest
    // evaluates the message in its failure branch. A passing check makes a single attempt.
    EXPECT_TRUE(add_error("cut").starts_with("stream: ")) << add_error("cut");
    EXPECT_EQ(add_error("gone"), fmt::format("download http: HTTP status client error (404 Not Found) for url ({})",
                                             server.url("/data/PROJ/versions/b/b.jar")));
    EXPECT_TRUE(add_error("refused").starts_with("download c.jar: error sending request for url"))
        << add_error("refused");
    // An answer that goes on past the declared size (plus a margin) is cut off.
    offer("endless", {{.id = "e", .filename = "e.jar", .body = "e"}});
    // The record declares 1 byte, the length of "e", while 3 << 20 is 3145728 bytes, far enough
    // over to pass the margin as well. Without this stop a server could go on filling the disk.
    server.route("GET", "/data/PROJ/versions/e/e.jar", FakeReply::text(fake_bytes(3 << 20, 5)));
    EXPECT_EQ(add_error("endless"), "stream: e.jar is larger than its declared 1 bytes");
    EXPECT_TRUE(fs::is_empty(f.instance / "mods"));
    EXPECT_FALSE(fs::exists(f.instance / kIndex));
}

TEST_F(ModEditing, ServiceAnswersThatAreRefused) {
    struct Case {
        std::string project;
        std::string versions;
        std::string error;
    };
    // In the backslash row the doubled backslash is JSON's escape inside a raw string, so the name
    // received holds a single one. The errors about file names come up before the placeholder
    // address is contacted. A plain name with a "file" address gets past that check and is stopped
    // by its scheme.
    for (const auto& c : std::vector<Case>{
             {"dots", R"([{"id":"a","files":[{"url":"http://h/x","filename":"..","primary":true,"size":1}]}])",
              "Modrinth file name '..' is not a plain file name"},
             {"slash",
              R"([{"id":"a","files":[{"url":"http://h/x","filename":"../../evil.jar","primary":true,"size":1}]}])",
              "Modrinth file name '../../evil.jar' is not a plain file name"},
             {"backslash",
              R"([{"id":"a","files":[{"url":"http://h/x","filename":"..\\evil.jar","primary":true,"size":1}]}])",
              "Modrinth file name '..\\evil.jar' is not a plain file name"},
             {"empty", R"([{"id":"a","files":[{"url":"http://h/x","filename":"","primary":true,"size":1}]}])",
              "Modrinth file name '' is not a plain file name"},
             {"scheme",
              R"([{"id":"a","files":[{"url":"file:///etc/passwd","filename":"p.jar","primary":true,"size":1}]}])",
              "download p.jar: only http and https addresses can be fetched"},
             {"shape", R"({"id":"a"})", "parse modrinth versions: error decoding response body"},
         }) {
        server.route("GET", fmt::format("/modrinth/v2/project/{}/version", c.project), FakeReply::json(c.versions));
        EXPECT_EQ(add_error(c.project), c.error) << c.project;
    }
    // Names and addresses are checked before the mods folder is made, so a refused answer leaves
    // no trace, not even an empty folder.
    EXPECT_FALSE(fs::exists(f.instance / "mods"));
    EXPECT_TRUE(fs::is_empty(f.temp.path() / "data" / "instances" / "Pack (fabric)"));

    // Nothing is routed for this project. The service's 404 is passed on with the full address,
    // which tells it apart from a service that cannot be reached, tested next.
    EXPECT_EQ(add_error("unknown"),
              fmt::format("modrinth versions error: HTTP status client error (404 Not Found) for url ({})",
                          server.url("/modrinth/v2/project/unknown/version")));
    settings.modrinthApiBase = "http://127.0.0.1:9/v2";
    EXPECT_TRUE(add_error("x").starts_with("modrinth versions request: ")) << add_error("x");
}

TEST_F(ModEditing, TheProjectIdIsOnePathSegment) {
    (void)add("../../other?x=1");
    const auto requests = server.requests();
    // The failed version list ends the add, so there is no second request.
    ASSERT_EQ(requests.size(), 1u);
    // The slashes, "?" and "=" are escaped. The dots stay as they are, but with no real slash
    // after them they cannot step up to another path of the service.
    EXPECT_EQ(requests[0].target, "/modrinth/v2/project/..%2F..%2Fother%3Fx%3D1/version");
}

TEST_F(ModEditing, ALinkedModsFolderIsNotWrittenThrough) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    const auto outside = f.temp.path() / "outside";
    fs::create_directories(outside);
    // Seen through the link, this looks like an ordinary mods folder. Only a check of where it
    // really leads keeps the jar from landing in "outside".
    fs::create_directory_symlink(outside, f.instance / "mods");
    const auto error = add_error("a");
    EXPECT_TRUE(error.starts_with("mkdir mods: ") && error.ends_with("leads outside the instance")) << error;
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ModEditing, PathRuleComesFirst) {
    // The temporary folder contains the instances root but does not lie under it, so it is no
    // instance path.
    auto outside = add_mod_to_instance(settings, AddModOptions{f.temp.path().string(), "a", {}, {}, {}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "instance path must live under the launcher instance dir");
    auto removal = remove_mod_from_instance(settings, RemoveModOptions{"relative", "mods/a.jar"});
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.error(), "instance_path must be absolute");
    // Both calls fail on the instance path before the service is asked for anything.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(ModEditing, ConcurrentAddsKeepEveryEntry) {
    constexpr int kMods = 8;
    // Each offer is made before the first thread starts, so the routes are complete when the adds
    // begin.
    for (int i = 0; i < kMods; ++i) {
        offer(fmt::format("m{}", i),
              {{.id = fmt::format("v{}", i), .filename = fmt::format("m{}.jar", i), .body = jar}});
    }
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes to its own element and the vector does not move
    // while threads run.
    std::vector<Result<ModChangeResult>> results(kMods);
    for (int i = 0; i < kMods; ++i) {
        // The index i is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, i] { results[i] = add(fmt::format("m{}", i)); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_TRUE(result) << result.error();
    // An add reads the index, changes it and writes it back. If two adds did this at the same
    // time, both could start from the same text and the later write would drop the other's entry.
    // Eight entries show that these steps take turns.
    EXPECT_EQ(index_of(f.instance)["files"].size(), static_cast<std::size_t>(kMods));
    EXPECT_EQ(names_in(f.instance / "mods").size(), static_cast<std::size_t>(kMods));
}

TEST_F(ModEditing, RemovesTheFileAndItsExactEntries) {
    write_file(f.instance / "mods" / "x.jar", "12345");
    write_file(f.instance / "mods" / "y.jar", "1");
    // The entry for x.jar appears twice and both copies have to go, while y.jar and the unrelated
    // key "z" stay.
    write_file(f.instance / kIndex,
               R"({"files":[{"path":"mods/x.jar"},{"path":"mods/y.jar"},{"path":"mods/x.jar"}],"z":1})");

    auto removed = remove("mods/x.jar");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(
        json::to_json_compact(*removed),
        fmt::format(
            R"({{"instancePath":"{}","action":"removed","modPath":"mods/x.jar","fileName":"x.jar","sizeBytes":5}})",
            f.instance.string()));
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "x.jar"));
    // The index is compared as exact text, which also fixes the format after a removal: two-space
    // indents and no newline at the end, as after an add.
    EXPECT_EQ(read_file(f.instance / kIndex),
              "{\n  \"files\": [\n    {\n      \"path\": \"mods/y.jar\"\n    }\n  ],\n  \"z\": 1\n}");

    // Another spelling deletes the same file but drops only entries written exactly like it.
    write_file(f.instance / kIndex, R"({"files":[{"path":"mods/y.jar"}]})");
    // The backslash is taken as a separator when the file is looked up, yet the answer gives
    // modPath back as it was passed in.
    auto backslash = remove("mods\\y.jar");
    ASSERT_TRUE(backslash) << backslash.error();
    EXPECT_EQ(backslash->modPath, "mods\\y.jar");
    EXPECT_EQ(backslash->fileName, "y.jar");
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "y.jar"));
    EXPECT_EQ(index_of(f.instance)["files"].size(), 1u);

    write_file(f.instance / "mods" / "z.jar", "zz");
    auto dotted = remove("./mods/z.jar");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->modPath, "./mods/z.jar");
    EXPECT_EQ(dotted->sizeBytes, 2u);
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "z.jar"));
}

TEST_F(ModEditing, SeveralProcessesAddingAtOnceKeepEveryEntry) {
    // The window and the tool editing one instance: each process adds its own mods, all at once.
    // They are real launcher processes (the tool), not forks of this threaded test, whose child
    // could inherit an allocator lock held by a server thread at the fork.
    constexpr int kProcesses = 4;
    // Forty mods in all: process 0 adds m0 to m9, process 1 adds m10 to m19, and so on, so no two
    // processes compete for the same jar, just for the index.
    constexpr int kPerProcess = 10;
    for (int i = 0; i < kProcesses * kPerProcess; ++i) {
        offer(fmt::format("m{}", i),
              {{.id = fmt::format("v{}", i), .filename = fmt::format("m{}.jar", i), .body = "m"}});
    }
    const auto settings_file = f.temp.path() / "settings.json";
    // Hands the tool the same settings as this test, so its processes work on the same data folder
    // and ask the same fake service.
    write_file(settings_file, json::to_json_compact(settings));
    const std::string tool = std::string(TARNWICK_BINARY_DIR) + "/tarnwick-invoke";
    std::string run = "(";
    for (int process = 0; process < kProcesses; ++process) {
        std::string calls;
        for (int i = process * kPerProcess; i < (process + 1) * kPerProcess; ++i) {
            calls +=
                json::to_json_compact(nlohmann::json{
                    {"id", i},
                    {"cmd", "add_mod_to_instance"},
                    {"args",
                     {{"options", {{"instancePath", f.instance.string()}, {"projectId", fmt::format("m{}", i)}}}}}}) +
                "\n";
        }
        const auto calls_file = f.temp.path() / fmt::format("calls-{}.jsonl", process);
        write_file(calls_file, calls);
        // The quotes keep the shell from splitting the paths, and the trailing "&" starts each
        // process without waiting for the one before it.
        run += fmt::format("'{}' --settings '{}' --calls < '{}' > '{}' & ", tool, settings_file.string(),
                           calls_file.string(), (f.temp.path() / fmt::format("answers-{}.jsonl", process)).string());
    }
    // The shell's bare "wait" returns after each background process has ended, with status 0
    // whatever their own exit codes were. The check on std::system therefore covers just the
    // shell, and the answers have to be counted below.
    run += "wait)";
    ASSERT_EQ(std::system(run.c_str()), 0);
    for (int process = 0; process < kProcesses; ++process) {
        const auto answers = read_file(f.temp.path() / fmt::format("answers-{}.jsonl", process));
        std::size_t ok = 0;
        // The search goes on one character past the last match, so each "ok" key is counted once.
        for (std::size_t at = answers.find("\"ok\":"); at != std::string::npos; at = answers.find("\"ok\":", at + 1))
            ++ok;
        EXPECT_EQ(ok, static_cast<std::size_t>(kPerProcess)) << answers;
    }
    // A mutex inside one process would not be enough here: the lock around the index edit has to
    // hold between processes, or entries of one would be lost to another's write.
    EXPECT_EQ(index_of(f.instance)["files"].size(), static_cast<std::size_t>(kProcesses * kPerProcess));
    EXPECT_EQ(names_in(f.instance / "mods").size(), static_cast<std::size_t>(kProcesses * kPerProcess));
}

TEST_F(ModEditing, AnIndexThatCannotBeWrittenLeavesNoUnlistedJar) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    // Where ".tarnwick" is a file nothing is fetched.
    write_file(f.instance / ".tarnwick", "not a folder");
    // The index folder is prepared before the download, so a failure there costs no request and
    // leaves no jar.
    const auto refused = add_error("a");
    EXPECT_TRUE(refused.starts_with("mkdir manifest: ")) << refused;
    EXPECT_EQ(server.hits("/data/PROJ/versions/a/a.jar"), 0u);
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "a.jar"));
    fs::remove(f.instance / ".tarnwick");

    // The disk fills up at the index: the jar placed before goes again, so a retry succeeds.
    const auto full = [&] {
        // The jar is 1 byte and fits under the limit. The index entry does not, as its sha512
        // alone takes 128 hex digits, so the write fails at the index and not earlier. The limit
        // holds for the whole process, so it lives just inside this lambda and is lifted before
        // the checks and the retry.
        tarnwick::testing::FileSizeLimit limit(100);
        return add_error("a");
    }();
    EXPECT_TRUE(full.starts_with("write manifest: ")) << full;
    // Were the jar to stay, the retry below would be refused with "already exists".
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "a.jar"));
    EXPECT_EQ(add_error("a"), "added a.jar");
    EXPECT_EQ(index_of(f.instance)["files"].size(), 1u);
}

TEST_F(ModEditing, RemoveNeverAnswersRemovedWhileTheFileStays) {
    // A dangling link is removed itself, and another spelling of the path finds its entry.
    fs::create_directories(f.instance / "mods");
    fs::create_symlink(f.temp.path() / "nowhere.jar", f.instance / "mods" / "dangling.jar");
    write_file(f.instance / "mods" / "x.jar", "x");
    write_file(f.instance / kIndex, R"({"files":[{"path":"mods/dangling.jar"},{"path":"mods/x.jar"}]})");
    ASSERT_TRUE(remove("mods/dangling.jar"));
    // is_symlink looks at the link itself. fs::exists would be false for a dangling link even if
    // it had not been removed.
    EXPECT_FALSE(fs::is_symlink(f.instance / "mods" / "dangling.jar"));
    // The leading "./" and the doubled slash are evened out before the index is searched, so the
    // entry "mods/x.jar" goes as well. The backslash spelling in an earlier test does not match
    // its entry.
    ASSERT_TRUE(remove("./mods//x.jar"));
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "x.jar"));
    EXPECT_TRUE(index_of(f.instance)["files"].empty());

    // A file in a folder that cannot be searched is there, out of reach: an error, not "removed".
    write_file(f.instance / "mods" / "locked" / "y.jar", "y");
    // Mode 0 takes away the right to search the folder, so looking up y.jar fails with "Permission
    // denied". This must not be mistaken for a missing file, because removing a jar that is
    // already gone counts as a success.
    ASSERT_EQ(chmod((f.instance / "mods" / "locked").c_str(), 0), 0);
    auto attempt = [&] {
        auto removed = remove("mods/locked/y.jar");
        return !removed && removed.error().starts_with("remove jar ") &&
               removed.error().ends_with(": Permission denied");
    };
    bool refused = false;
    if (geteuid() != 0) {
        refused = attempt();
    } else {
        // The superuser searches any folder: the attempt runs as an unprivileged user.
        for (auto folder = f.instance / "mods"; folder != f.temp.path().parent_path(); folder = folder.parent_path()) {
            // Opens each folder from mods up to the temporary folder itself for reading and
            // searching. Otherwise the unprivileged user could be stopped further up, and the
            // denial would not come from "locked".
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group has to change first, because once the user id is given up the process may
            // no longer be allowed to change its group. Status 2 tells the parent that the switch
            // did not work.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            // The child reports through its exit status, 0 for the expected refusal and 1 for
            // anything else. _exit skips destructors and exit handlers, so the child does not
            // clear away the temporary folder or touch the server, which belong to the parent.
            _exit(attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) {
            // GTEST_SKIP returns from the test at once, so the folder is opened again first;
            // otherwise an ordinary clean-up could not get into it.
            chmod((f.instance / "mods" / "locked").c_str(), 0755);
            GTEST_SKIP() << "cannot switch to an unprivileged user here";
        }
        refused = WEXITSTATUS(status) == 0;
    }
    // The mode is restored before the result is checked, so that y.jar can be read back and the
    // folder cleared even if the check fails.
    ASSERT_EQ(chmod((f.instance / "mods" / "locked").c_str(), 0755), 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(read_file(f.instance / "mods" / "locked" / "y.jar"), "y");
}

TEST_F(ModEditing, PlantedSpecialFilesAreRefusedAtOnce) {
    // A FIFO and a link to an endless device where the instance's small files belong: each read
    // answers at once, and no edit lock stays taken.
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    // Removes what stood at the path before, so the second round can put a link where the first
    // had a FIFO. The ASSERT inside leaves just this lambda, not the whole test.
    const auto plant = [&](const fs::path& where, bool fifo) {
        fs::create_directories(where.parent_path());
        fs::remove(where);
        if (fifo) {
            // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
            // here. A read that did not check the file type first would hang the test.
            ASSERT_EQ(mkfifo(where.c_str(), 0600), 0);
        } else {
            // Here the open succeeds but the data has no end, so the file type behind the link has
            // to be checked as well.
            fs::create_symlink("/dev/zero", where);
        }
    };
    for (const bool fifo : {true, false}) {
        plant(f.instance / kIndex, fifo);
        plant(f.instance / "tarnwick-pack.json", fifo);
        auto manifest = read_instance_manifest(settings, f.instance.string());
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), "read manifest: not a regular file");
        EXPECT_EQ(add_error("a"), "read manifest: not a regular file");
        write_file(f.instance / "mods" / "x.jar", "x");
        EXPECT_TRUE(remove("mods/x.jar"));  // the index is left alone
        // The jar is already gone, which still counts as removed. That this second call returns at
        // all shows the first one released its lock.
        EXPECT_TRUE(remove("mods/x.jar"));
        // With the index in ".tarnwick" out of the way, the listing turns to the one directly in
        // the instance, which has to pass the same check.
        fs::remove(f.instance / kIndex);
        plant(f.instance / "modrinth.index.json", fifo);
        manifest = read_instance_manifest(settings, f.instance.string());
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), "read manifest: not a regular file");
        fs::remove(f.instance / "modrinth.index.json");
    }
}

TEST_F(ModEditing, AnIndexReachedThroughALinkedFolderIsNotRead) {
    // ".tarnwick" a link to another folder: its index is never read, so the listing shows nothing
    // from it and an add stops before anything is fetched, leaving that index as it was.
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    const auto elsewhere = f.temp.path() / "elsewhere";
    const std::string foreign = R"({"files":[{"path":"mods/secret.jar","downloads":["http://x/y"]}]})";
    // This is a well-formed index with one entry. Were the link followed, secret.jar would turn up
    // in the listing and no error would be given.
    write_file(elsewhere / "modrinth.index.json", foreign);
    fs::create_directory_symlink(elsewhere, f.instance / ".tarnwick");
    const std::string refused = "read manifest: .tarnwick is a link and is not followed";
    auto manifest = read_instance_manifest(settings, f.instance.string());
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), refused);
    EXPECT_EQ(add_error("a"), refused);
    // The link is refused while the index is being read, which comes before the jar is requested.
    EXPECT_EQ(server.hits("/data/PROJ/versions/a/a.jar"), 0u);
    EXPECT_EQ(read_file(elsewhere / "modrinth.index.json"), foreign);

    // Also when the link stays inside the instance.
    fs::remove(f.instance / ".tarnwick");
    write_file(f.instance / "inner" / "modrinth.index.json", foreign);
    // What is refused is the link itself, wherever it leads, so a check that the target lies
    // within the instance would not give this result.
    fs::create_directory_symlink(f.instance / "inner", f.instance / ".tarnwick");
    manifest = read_instance_manifest(settings, f.instance.string());
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), refused);
}

TEST_F(ModEditing, AnAddSweepsWhatKilledWritesLeftInModsAndTheIndexFolder) {
    offer("a", {{.id = "a", .filename = "a.jar", .body = "a"}});
    // Names of unfinished writes have a leading dot, the name of the intended file, ".tmp-" and 16
    // hex digits. Both of these are also made old below, and it takes the name and the age
    // together for a file to be swept.
    const std::vector<fs::path> stale = {f.instance / "mods" / ".old.jar.tmp-0123456789abcdef",
                                         f.instance / ".tarnwick" / ".modrinth.index.json.tmp-0123456789abcdef"};
    // Each of these misses one condition. The first has the right name but is fresh, so it may
    // belong to a write still going on; the other two are old but lack the leading dot, so they
    // may be a user's own files.
    const std::vector<fs::path> kept = {f.instance / "mods" / ".new.jar.tmp-0123456789abcdef",
                                        f.instance / "mods" / "old.jar.tmp-0123456789abcdef",
                                        f.instance / ".tarnwick" / "notes.tmp-0123456789abcdef"};
    for (const auto& path : stale) write_file(path, "half");
    for (const auto& path : kept) write_file(path, "x");
    for (const auto& path : stale) tarnwick::testing::make_older(path, 3600);
    // Only the second and third are aged. The first keeps its new time on purpose, as its age is
    // what must save it.
    tarnwick::testing::make_older(kept[1], 3600);
    tarnwick::testing::make_older(kept[2], 3600);
    EXPECT_EQ(add_error("a"), "added a.jar");
    for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(ModEditing, RemovingWhatIsGoneOrUnindexed) {
    write_file(f.instance / kIndex, R"({"files":[{"path":"mods/gone.jar"}]})");
    // A jar that is already missing gives a success with a size of 0, and its entry still goes.
    // This lets a stale entry be cleared from the index.
    auto gone = remove("mods/gone.jar");
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_EQ(gone->sizeBytes, 0u);
    EXPECT_TRUE(index_of(f.instance)["files"].empty());

    write_file(f.instance / "mods" / "hand.jar", "h");
    write_file(f.instance / kIndex, R"({"files":[{"path":"mods/other.jar"}]})");
    ASSERT_TRUE(remove("mods/hand.jar"));
    // An unindexed jar can be removed too, and the entries of other mods stay.
    EXPECT_EQ(index_of(f.instance)["files"][0]["path"], "mods/other.jar");

    fs::remove(f.instance / kIndex);
    write_file(f.instance / "mods" / "hand.jar", "h");
    ASSERT_TRUE(remove("mods/hand.jar"));
    // A removal does not create an index where there was none.
    EXPECT_FALSE(fs::exists(f.instance / kIndex));

    // An index that cannot be read is left alone, and a list is written back as it is.
    write_file(f.instance / kIndex, "{broken");
    // Unlike an add, which stops at a damaged index, a removal still succeeds and leaves the text
    // as it is.
    ASSERT_TRUE(remove("mods/none.jar"));
    EXPECT_EQ(read_file(f.instance / kIndex), "{broken");
    write_file(f.instance / kIndex, "[1,2]");
    ASSERT_TRUE(remove("mods/none.jar"));
    // The list holds nothing to drop, but it is written back all the same, so its layout changes
    // from one line to the indented form.
    EXPECT_EQ(read_file(f.instance / kIndex), "[\n  1,\n  2\n]");
}

TEST_F(ModEditing, RemovalPathTexts) {
    fs::create_directories(f.instance / "mods");
    struct Case {
        std::string mod_path;
        std::string error;
    };
    // The row with a zero byte passes its length, 11, because a plain literal would end at that
    // byte and test just "mods/a". "C:x.jar" and "C:\x.jar" both begin with a drive but give
    // different errors. The last two rows name folders: "mods" and, with an empty path, the
    // instance itself.
    for (const auto& c : std::vector<Case>{
             {"../x.jar", "mod_path contains unsafe component"},
             {"mods/../x.jar", "mod_path contains unsafe component"},
             {"/x.jar", "mod_path contains unsafe component"},
             {"\\x.jar", "mod_path contains unsafe component"},
             {"C:x.jar", "mod_path contains unsafe component"},
             {std::string("mods/a\0.jar", 11), "mod_path contains unsafe component"},
             {"C:\\x.jar", "mod_path must be relative to the instance"},
             {"mods", fmt::format("remove jar {}: Is a directory", (f.instance / "mods").string())},
             {"", fmt::format("remove jar {}: Is a directory", f.instance.string())},
         }) {
        auto removed = remove(c.mod_path);
        ASSERT_FALSE(removed) << c.mod_path;
        EXPECT_EQ(removed.error(), c.error) << c.mod_path;
    }
    // Neither the folder nor the instance around it was deleted by the last two rows.
    EXPECT_TRUE(fs::is_directory(f.instance / "mods"));
}

TEST_F(ModEditing, EveryModTheListingShowsCanBeRemoved) {
    // Names the mods folder can hold and the folder scan lists, with a colon or a drive-like start.
    const std::vector<std::string> names = {"a:b.jar", "C:x.jar", "c:.jar"};
    for (const auto& name : names) write_file(f.instance / "mods" / name, "jar " + name);
    // A pack index may list one in a folder of such a name.
    write_file(f.instance / "mods" / "C:" / "x.jar", "deeper");

    auto listed = read_instance_manifest(settings, f.instance.string());
    ASSERT_TRUE(listed) << listed.error();
    // Four jars are on disk but three are listed: the scan does not go down into the folder "C:".
    ASSERT_EQ(listed->mods.size(), names.size());
    std::vector<std::string> paths;
    for (const auto& mod : listed->mods) paths.push_back(mod.path);
    paths.push_back("mods/C:/x.jar");
    // Names the same file as the path before it. By the time this one runs the file is gone, and
    // the removal still succeeds.
    paths.push_back("mods\\C:\\x.jar");
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        auto removed = remove(path);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(removed->modPath, path);
    }
    EXPECT_TRUE(fs::is_empty(f.instance / "mods" / "C:"));
    fs::remove(f.instance / "mods" / "C:");
    EXPECT_TRUE(fs::is_empty(f.instance / "mods"));
    // A drive at the start is refused still, however it is spelt.
    for (const std::string path : {"C:x.jar", ".\\C:x.jar", "./c:/x.jar"}) {
        // A leading "./" or ".\" does not hide the drive, and a lower-case letter counts as well.
        // After "mods/" the same text is an ordinary name, as the removals above show.
        auto refused = remove(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "mod_path contains unsafe component") << path;
    }
}

TEST_F(ModEditing, LinksInsideTheInstanceRedirectNoDelete) {
    const auto outside = f.temp.path() / "outside";
    write_file(outside / "victim.jar", "precious");
    // The link lies inside the instance and its name has no unsafe part, so the text of the path
    // looks harmless. The folder has to be resolved to see that it leads outside.
    fs::create_directory_symlink(outside, f.instance / "linked");
    auto through = remove("linked/victim.jar");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error(), "mod_path leads outside the instance");
    EXPECT_EQ(read_file(outside / "victim.jar"), "precious");

    // A link as the file itself: the link goes, its target stays.
    fs::create_directories(f.instance / "mods");
    // Links are treated differently by position: one in the folders above the file is resolved and
    // refused if it leads outside, while one as the last part is deleted as the link it is.
    fs::create_symlink(outside / "victim.jar", f.instance / "mods" / "link.jar");
    ASSERT_TRUE(remove("mods/link.jar"));
    EXPECT_FALSE(fs::is_symlink(f.instance / "mods" / "link.jar"));
    EXPECT_EQ(read_file(outside / "victim.jar"), "precious");
}

TEST_F(ModEditing, AFailedIndexWriteAfterTheDeletionIsReported) {
    write_file(f.instance / "mods" / "x.jar", "x");
    const auto elsewhere = f.temp.path() / "elsewhere";
    write_file(elsewhere / "modrinth.index.json", R"({"files":[{"path":"mods/x.jar"}]})");
    // A linked ".tarnwick" stops an add at the start, but a removal goes on and deletes the jar
    // before it comes to the index.
    fs::create_directory_symlink(elsewhere, f.instance / ".tarnwick");
    auto removed = remove("mods/x.jar");
    ASSERT_FALSE(removed);
    // The jar is gone by now and cannot be brought back, so the message has to give both halves:
    // what was done and what was not.
    EXPECT_TRUE(
        removed.error().starts_with("x.jar was removed, but the pack index could not be updated: write manifest: "))
        << removed.error();
    EXPECT_FALSE(fs::exists(f.instance / "mods" / "x.jar"));
    // The index behind the link must stay as it was, even though it names the removed jar.
    EXPECT_EQ(read_file(elsewhere / "modrinth.index.json"), R"({"files":[{"path":"mods/x.jar"}]})");
}

TEST_F(ModEditing, ConcurrentRemovalsAndAddsLoseNoEdit) {
    constexpr int kMods = 8;
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < kMods; ++i) {
        write_file(f.instance / "mods" / fmt::format("old{}.jar", i), "x");
        files.push_back({{"path", fmt::format("mods/old{}.jar", i)}});
        offer(fmt::format("n{}", i),
              {{.id = fmt::format("v{}", i), .filename = fmt::format("new{}.jar", i), .body = "n"}});
    }
    // The index starts with the eight old entries, so removals and adds work on the same file from
    // the first moment.
    write_file(f.instance / kIndex, json::to_json_compact(nlohmann::json{{"files", files}}));
    std::vector<std::thread> threads;
    for (int i = 0; i < kMods; ++i) {
        // Sixteen threads run at once, a removal and an add for each i. They touch different jars,
        // so the index is what they compete for.
        threads.emplace_back([&, i] { EXPECT_TRUE(remove(fmt::format("mods/old{}.jar", i))); });
        threads.emplace_back([&, i] { EXPECT_TRUE(add(fmt::format("n{}", i))); });
    }
    for (auto& thread : threads) thread.join();
    const auto index = index_of(f.instance);
    // Eight old entries go and eight new ones come, which leaves eight. A lost add and a lost
    // removal could cancel out in this number, so the loop below also checks that each remaining
    // entry is a new one.
    ASSERT_EQ(index["files"].size(), static_cast<std::size_t>(kMods));
    for (const auto& entry : index["files"]) EXPECT_TRUE(entry["path"].get<std::string>().starts_with("mods/new"));
}
