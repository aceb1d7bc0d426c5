/*
 * Checks the rules that turn settings, pack metadata and a loader profile into a launch plan. The
 * first tests call single functions on fixed inputs: heap size, Java lookup, pack metadata,
 * library addresses, profile parsing and the merge. The LoaderLayer tests run the whole loader
 * step instead, from fetching the profile over HTTP to storing libraries and reporting progress.
 * They share a fake server, a temporary data folder and an event recorder, and a test registers
 * its extra routes before it calls layer().
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_recorder.hpp"
#include "json/read.hpp"
#include "launch/launch_events.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/loader_layering.hpp"
#include "launch_services.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace tarnwick::testing;
using instances::LoaderKind;

// Values from 512 up pass through unchanged and smaller ones, 0 included, are raised to 512. The
// neighbours 512 and 513 show that nothing is rounded to a coarser step.
TEST(HeapSize, FloorOf512) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{0, 512},
                                                                     {1, 512},
                                                                     {512, 512},
                                                                     {513, 513},
                                                                     {8192, 8192}};
    for (const auto& [ram, heap] : cases) EXPECT_EQ(heap_size_mb(ram), heap) << ram;
}

// An explicit path wins and is taken verbatim, spaces included, without checking that it exists;
// an empty one counts as unset. Java home is used when bin/java exists below it, after all
// trailing forward slashes are dropped. A folder holding just bin/java.exe does not qualify, so
// the bare name is the answer there.
TEST(JavaExecutable, PathThenJavaHomeThenTheBareName) {
    TempDir folder;
    write_file(folder.path() / "jdk/bin/java", "");
    write_file(folder.path() / "win/bin/java.exe", "");
    const auto jdk = (folder.path() / "jdk").string();
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>> cases{
        {std::string(" /my java "), jdk, " /my java "},
        {std::string(""), jdk, jdk + "/bin/java"},
        {std::nullopt, jdk + "///", jdk + "/bin/java"},
        {std::nullopt, jdk + "\\", "java"},  // the backslash stays, so nothing exists there
        {std::nullopt, (folder.path() / "win").string(), "java"},
        {std::nullopt, std::nullopt, "java"},
    };
    for (const auto& [java_path, java_home, expected] : cases) {
        EXPECT_EQ(resolve_java_executable(java_path, java_home), expected) << java_home.value_or("(none)");
    }
}

TEST(ReadPackMeta, AnyFailureReadsAsEmpty) {
    TempDir folder;
    // No file has been written yet, so this is the missing-file case; the loop then covers empty,
    // truncated, wrongly typed and duplicate-key content.
    EXPECT_EQ(read_pack_meta(folder.path()).minecraft, std::nullopt);
    for (const std::string text : {"", "{", "[]", R"({"minecraft":1})", R"({"minecraft":"1","minecraft":"2"})"}) {
        write_file(folder.path() / "tarnwick-pack.json", text);
        EXPECT_EQ(read_pack_meta(folder.path()).minecraft, std::nullopt) << text;
    }
    // One optional field per rule: a null title reads as absent, an unknown key is ignored
    // whatever its type, and an empty string is kept as a value instead of becoming absent.
    write_file(folder.path() / "tarnwick-pack.json", R"({"minecraft":"1.20.1","title":null,"other":3,"fabric":""})");
    const auto meta = read_pack_meta(folder.path());
    EXPECT_EQ(meta.minecraft, "1.20.1");
    EXPECT_EQ(meta.title, std::nullopt);
    EXPECT_EQ(meta.fabric, "");
    EXPECT_EQ(launch_display_name(meta, folder.path() / "Folder Name"), "Folder Name");
    // Just an absent title falls back to the folder name. A title that is present but empty is
    // used as it is.
    instances::PackSidecar untitled;
    untitled.title = "";
    EXPECT_EQ(launch_display_name(untitled, folder.path() / "Folder Name"), "");
}

// The two loaders differ in how they trim the repository address before adding "/" and the path:
// Fabric drops one trailing slash, Quilt drops all of them. So "maven//" gives "maven//net/..."
// for Fabric and "maven/net/..." for Quilt. An empty address is still an address and yields
// "/net/..."; the default repository is used when the address is absent.
TEST(LoaderLibraryUrl, FabricAndQuiltRules) {
    struct Case {
        std::optional<std::string> url;
        std::string fabric, quilt;
    };
    const std::string path = "net/fabricmc/loader/0.15/loader-0.15.jar";
    const std::vector<Case> cases{
        {"https://m.example/maven", "https://m.example/maven/" + path, "https://m.example/maven/" + path},
        {"https://m.example/maven/", "https://m.example/maven/" + path, "https://m.example/maven/" + path},
        {"https://m.example/maven//", "https://m.example/maven//" + path, "https://m.example/maven/" + path},
        {"", "/" + path, "/" + path},
        {std::nullopt, "https://default.example/repo/" + path, "https://default.example/repo/" + path},
    };
    for (const auto& c : cases) {
        const FabricLibrary library{"net.fabricmc:loader:0.15", c.url, std::nullopt};
        EXPECT_EQ(fabric_library_url(library, "https://default.example/repo/"), c.fabric) << c.url.value_or("(none)");
        EXPECT_EQ(quilt_library_url(library, "https://default.example/repo/"), c.quilt) << c.url.value_or("(none)");
    }
    // A name without a version is not rejected; its two parts simply become the path.
    EXPECT_EQ(fabric_library_url({"a:b", std::string("https://x.example/"), {}}, ""), "https://x.example/a/b");
}

// The main class must be present and not null, though it may be empty, and a library needs a name.
// Game arguments must be plain strings, so a rules object fails the whole profile.
TEST(FabricProfileRecord, WhatParsesAndWhatDoesNot) {
    auto full = json::parse_json_record<FabricProfile>(
        R"({"id":"p","inheritsFrom":null,"mainClass":"M","libraries":[{"name":"a:b:1","url":null,"sha1":"ab"}],)"
        R"("arguments":{"jvm":["-Dx"]},"unknown":1})");
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->libraries.at(0).sha1, "ab");
    EXPECT_EQ(full->arguments->jvm, std::vector<std::string>{"-Dx"});
    // An arguments object without a "game" key gives an empty list, so merging needs no separate
    // check for it.
    EXPECT_TRUE(full->arguments->game.empty());
    EXPECT_TRUE(json::parse_json_record<FabricProfile>(R"({"mainClass":""})").has_value());
    for (const std::string bad : {R"({"id":"p"})", R"({"mainClass":null})", R"({"mainClass":"M","libraries":[{}]})",
                                  R"({"mainClass":"M","arguments":{"game":[{"rules":[]}]}})"}) {
        EXPECT_FALSE(json::parse_json_record<FabricProfile>(bad).has_value()) << bad;
    }
}

TEST(MergeLoaderProfile, AppendsAndOverrides) {
    game::LaunchPlan plan;
    plan.classpath = {"/lib/a.jar", "/v/client.jar"};
    plan.extra_jvm_args = {"-Dkeep"};
    plan.main_class_override = "Old";
    FabricProfile profile{"", std::nullopt, "New", {}, FabricArguments{{"--g"}, {"-Dj"}}};
    // Loader jars go after the existing class path and duplicates stay: /lib/a.jar appears twice.
    // JVM arguments are appended too, while the main class is replaced.
    auto merged = merge_loader_profile(plan, profile, {"/lib/a.jar", "/lib/loader.jar"});
    EXPECT_THAT(merged.classpath, ElementsAre("/lib/a.jar", "/v/client.jar", "/lib/a.jar", "/lib/loader.jar"));
    EXPECT_THAT(merged.extra_jvm_args, ElementsAre("-Dkeep", "-Dj"));
    EXPECT_THAT(merged.extra_game_args, ElementsAre("--g"));
    EXPECT_EQ(merged.main_class_override, "New");

    profile.arguments.reset();
    // Merging again from the same plan yields "-Dkeep" alone, which also shows that the first
    // merge left its input unchanged.
    auto without = merge_loader_profile(plan, profile, {});
    EXPECT_THAT(without.extra_jvm_args, ElementsAre("-Dkeep"));
    EXPECT_TRUE(without.extra_game_args.empty());
}

// Member order matters here: services refers to server and uses the data path, and settings comes
// from services.start(), which registers the default routes. Moving settings above them would use
// members that are not yet constructed.
struct LoaderLayer : ::testing::Test {
    FakeServer server;
    TempDir data;
    LaunchServices services{server, data.path()};
    Settings settings = services.start();
    EventRecorder recorder;

    // Starts from an empty plan, so what the result holds was added by the loader. A client that
    // cannot be built comes back as an ordinary error.
    Result<game::LaunchPlan> layer(LoaderKind kind, std::string_view version,
                                   const net::DownloadControl& downloads = {}) {
        auto client = net::build_install_http_client(settings, std::chrono::seconds(20));
        if (!client) return fail(client.error());
        return install_loader(kind, *client, settings, launch_install_progress(recorder.sink(), "s"),
                              game::LaunchPlan{}, kGameVersion, version, downloads);
    }
    // Renders events as "current/total detail", such as "1/5 t:lib1:1", so one list comparison
    // checks counts, texts and order. A missing field shows as 0 or as empty text.
    std::vector<std::string> details() const {
        std::vector<std::string> found;
        for (const auto& event : recorder.events()) {
            found.push_back(fmt::format("{}/{} {}", event.value.value("current", 0), event.value.value("total", 0),
                                        event.value.value("detail", "")));
        }
        return found;
    }
};

TEST_F(LoaderLayer, AFailingLibraryStopsTheLayerAndKeepsWhatCameBefore) {
    std::string libraries;
    for (int i = 0; i < 5; ++i) {
        if (i) libraries += ",";
        libraries += fmt::format(R"({{"name":"t:lib{}:1","url":"{}"}})", i, server.url("/m"));
        // lib2 gets no route, so its download answers 404 with two libraries before it and two
        // after.
        if (i != 2) server.route("GET", fmt::format("/m/t/lib{0}/1/lib{0}-1.jar", i), FakeReply::text("jar"));
    }
    server.route("GET", "/fabric/v2/versions/loader/1.20.1/5.0/profile/json",
                 FakeReply::json(fmt::format(R"({{"mainClass":"M","libraries":[{}]}})", libraries)));
    auto result = layer(LoaderKind::fabric, "5.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), fmt::format("download http {0}: HTTP status client error (404 Not Found) for url ({0})",
                                          server.url("/m/t/lib2/1/lib2-1.jar")));
    // The count is the number of libraries already finished, so the third one reports 2/5.
    // Fetching the profile has its own 0/1 step, and no "ready" event follows a failure.
    EXPECT_THAT(details(),
                ElementsAre("0/1 Fetching Fabric loader 5.0", "0/5 t:lib0:1", "1/5 t:lib1:1", "2/5 t:lib2:1"));
    const auto libs = data.path() / "minecraft-cache/libraries/t";
    EXPECT_TRUE(std::filesystem::exists(libs / "lib0/1/lib0-1.jar"));
    EXPECT_TRUE(std::filesystem::exists(libs / "lib1/1/lib1-1.jar"));
    EXPECT_FALSE(std::filesystem::exists(libs / "lib2/1/lib2-1.jar"));
    // Not even the folder of lib3 exists: libraries are taken in profile order and nothing after
    // the failed one is started.
    EXPECT_FALSE(std::filesystem::exists(libs / "lib3"));
}

TEST_F(LoaderLayer, ALibraryThatDeclaresNoSizeIsBoundedAndLeavesNoFile) {
    // Loader profiles give no library sizes: every library has the fixed bound, lowered here.
    net::DownloadControl limited;
    // 64 * 1024 is the 65536 quoted in the expected error; the 200000-byte body exceeds it.
    limited.undeclared_limit = 64 * 1024;
    server.route("GET", "/m/t/big/1/big-1.jar", FakeReply::text(fake_bytes(200000)));
    const auto profile = FakeReply::json(
        fmt::format(R"({{"mainClass":"M","libraries":[{{"name":"t:big:1","url":"{}"}}]}})", server.url("/m")));
    server.route("GET", "/fabric/v2/versions/loader/1.20.1/6.0/profile/json", profile);
    server.route("GET", "/quilt/v3/versions/loader/1.20.1/6.0/profile/json", profile);
    const auto folder = data.path() / "minecraft-cache/libraries/t/big/1";
    for (const auto kind : {LoaderKind::fabric, LoaderKind::quilt}) {
        SCOPED_TRACE(kind == LoaderKind::fabric ? "fabric" : "quilt");
        auto result = layer(kind, "6.0", limited);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), fmt::format("download body {}: the body declares no size and is larger than the "
                                              "65536 bytes accepted without one",
                                              server.url("/m/t/big/1/big-1.jar")));
        // The folder is created before the download and stays, but no partial file may be left in
        // it. Both loaders use this same folder, so a leftover from the first round would also
        // show in the second.
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    // Within the bound the same library is taken.
    limited.undeclared_limit = 200000;
    // The bound now equals the body size, so a body of exactly the limit is accepted.
    EXPECT_TRUE(layer(LoaderKind::fabric, "6.0", limited).has_value());
}

TEST_F(LoaderLayer, ProfileErrorsAndAnEmptyProfile) {
    server.route("GET", "/quilt/v3/versions/loader/1.20.1/1.0/profile/json", FakeReply::json(R"({"id":"no main"})"));
    EXPECT_EQ(layer(LoaderKind::quilt, "1.0").error(), "quilt profile parse: error decoding response body");
    // The body "{}" would fail to parse as well, so this also shows that the status is checked
    // first.
    server.route("GET", "/quilt/v3/versions/loader/1.20.1/2.0/profile/json", FakeReply::json("{}", 500));
    EXPECT_THAT(layer(LoaderKind::quilt, "2.0").error(),
                StartsWith("quilt profile http: HTTP status server error (500"));

    server.route("GET", "/fabric/v2/versions/loader/1.20.1/3.0/profile/json", FakeReply::json(R"({"mainClass":""})"));
    // The two failed calls above have already recorded events; a fresh recorder keeps them out of
    // the exact list below.
    recorder = EventRecorder{};
    auto empty = layer(LoaderKind::fabric, "3.0");
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->classpath.empty());
    // An empty main class is still set as the override, not treated as missing.
    EXPECT_EQ(empty->main_class_override, "");
    EXPECT_THAT(details(), ElementsAre("0/1 Fetching Fabric loader 3.0", "0/0 Fabric loader ready"));

    // A loader version with a separator stays one URL segment.
    auto odd = layer(LoaderKind::fabric, "a/../b");
    // No route matches this version, so the call fails and its error text reveals the address that
    // was requested.
    EXPECT_THAT(odd.error(), HasSubstr("/versions/loader/1.20.1/a%2F..%2Fb/profile/json"));
}

// A plain file occupies the folder's path. The version is one that start() serves, so a missing
// profile cannot be the cause of the failure.
TEST_F(LoaderLayer, AnUnusableLibrariesFolderIsReported) {
    write_file(data.path() / "minecraft-cache/libraries", "a file where the folder goes");
    auto result = layer(LoaderKind::fabric, kFabricLoaderVersion);
    EXPECT_THAT(result.error(), StartsWith("mkdir libraries: "));
}

}  // namespace
}  // namespace tarnwick::launch
