#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "json/write.hpp"
#include "modpack/job_control.hpp"
#include "modpack_support.hpp"

namespace tarnwick::modpack {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace tarnwick::testing;

struct Install : ::testing::Test, ModpackFixture {
    const std::string jar = fake_bytes(300 * 1024, 7);
    const std::string skipped = fake_bytes(1000, 8);

    // Stone Valley: an entry the client does not use, one jar, a config override and a client
    // override, published under its slug.
    std::string stone_valley_index() {
        const auto jar_url = modrinth.host("/data/AAA/versions/v1/b.jar", jar);
        const auto skipped_url = modrinth.host("/data/AAA/versions/v1/server-only.jar", skipped);
        auto index = pack_index("Stone Valley",
                                {pack_file("mods/server-only.jar", skipped_url, skipped, "unsupported"),
                                 pack_file("mods/b.jar", jar_url, jar, "required")});
        index["summary"] = "Quiet hills.";
        return json::to_json_compact(index);
    }
    std::string stone_valley_archive(const std::string& index) {
        return MrpackBuilder()
            .index(index)
            .file("overrides/config/b.toml", "b = true")
            .file("client-overrides/options.txt", "fov:80")
            .bytes();
    }
    fs::path instance() const { return root / "Stone Valley (stone-valley)"; }
};

TEST_F(Install, APackInstallsWithItsEventsFilesIndexAndMetadata) {
    const auto index = stone_valley_index();
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(index));

    const auto result = install("stone-valley", "AAA.1718000000000");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json::to_json_compact(*result),
              R"({"jobId":"AAA.1718000000000","instancePath":")" + instance().string() +
                  R"(","packName":"Stone Valley","modsInstalled":1,"overridesExtracted":2,)"
                  R"("loader":"fabric 0.15.11","minecraftVersion":"1.20.1"})");

    EXPECT_THAT(phases("AAA.1718000000000"),
                ElementsAre("resolving", "downloadingMrpack", "downloadingFiles", "extractingOverrides", "done"));
    const auto payloads = this->payloads("AAA.1718000000000");
    // The skipped first entry still counts: the jar is entry 2 of 2.
    EXPECT_THAT(payloads, Contains(R"({"jobId":"AAA.1718000000000","phase":"downloadingMrpack","progress":1.0})"));
    EXPECT_THAT(payloads, Contains(R"({"jobId":"AAA.1718000000000","phase":"downloadingFiles","current":2,"total":2,)"
                                   R"("file_name":"mods/b.jar","progress":1.0})"));
    EXPECT_EQ(payloads.back(), R"({"jobId":"AAA.1718000000000","phase":"done"})");

    EXPECT_EQ(read_file(instance() / "mods/b.jar"), jar);
    EXPECT_FALSE(fs::exists(instance() / "mods/server-only.jar"));
    EXPECT_EQ(read_file(instance() / "config/b.toml"), "b = true");
    EXPECT_EQ(read_file(instance() / "options.txt"), "fov:80");
    EXPECT_EQ(read_file(instance() / ".tarnwick/modrinth.index.json"), index);

    auto meta = read_file(instance() / "tarnwick-pack.json");
    const auto stamp = meta.find(R"("installed_at": ")");
    ASSERT_NE(stamp, std::string::npos);
    meta.replace(stamp, meta.find('"', stamp + 17) - stamp + 1, R"("installed_at": "T")");
    EXPECT_EQ(meta, R"({
  "fabric": "0.15.11",
  "forge": null,
  "format_version": 1,
  "installed_at": "T",
  "loaders": [
    "fabric"
  ],
  "minecraft": "1.20.1",
  "neoforge": null,
  "quilt": null,
  "slug": "stone-valley",
  "summary": "Quiet hills.",
  "title": "Stone Valley",
  "version_id": "v1",
  "version_name": "Release v1",
  "version_number": "v1.0"
})");
    EXPECT_THAT(modrinth.requested_paths(),
                ElementsAre("/v2/project/stone-valley/version", "/v2/project/stone-valley",
                            "/data/stone-valley/pack.mrpack", "/data/AAA/versions/v1/b.jar"));
    EXPECT_THAT(temporary_files(), IsEmpty());
}

TEST_F(Install, AReinstallReusesTheFolderAndReplacesItsFiles) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    write_file(instance() / "mods/b.jar", "an older jar");
    write_file(instance() / "mods/kept.jar", "only the old version had it");
    ASSERT_TRUE(install("stone-valley", "job").has_value());
    EXPECT_EQ(read_file(instance() / "mods/b.jar"), jar);
    EXPECT_EQ(read_file(instance() / "mods/kept.jar"), "only the old version had it");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Install, ARetrySweepsWhatAKilledInstallLeft) {
    // A killed install of the same pack: a half jar and a half override in the reused folder and
    // its archive in the temporary folder; beside them a fresh temporary of another writer and files of other names.
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    const auto private_folder = tmp / fmt::format("tarnwick-{}", ::geteuid());
    const std::vector<fs::path> stale = {instance() / "mods" / ".b.jar.tmp-0123456789abcdef",
                                         instance() / "config" / ".b.toml.tmp-0123456789abcdef",
                                         private_folder / "tarnwick-killed.1.mrpack"};
    const std::vector<fs::path> kept = {instance() / "mods" / ".c.jar.tmp-0123456789abcdef",
                                        private_folder / "notes.txt", instance() / "mods" / "b.jar.tmp-0123456789abcdef"};
    for (const auto& path : stale) write_file(path, "half");
    for (const auto& path : kept) write_file(path, "x");
    for (const auto& path : stale) make_older(path, 3600);
    make_older(kept[1], 3600);
    make_older(kept[2], 3600);
    ASSERT_TRUE(install("stone-valley", "job").has_value());
    for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(read_file(instance() / "mods/b.jar"), jar);
}

TEST_F(Install, FailuresStopTheJobWithTheirTextAndNoFinalEvent) {
    const auto good_archive = MrpackBuilder().index(json::to_json_compact(pack_index("P", {}))).bytes();
    const auto jar_url = modrinth.host("/data/j/mods/a.jar", jar);
    auto index_with = [&](nlohmann::json file) { return MrpackBuilder().index(json::to_json_compact(pack_index("P", {file}))).bytes(); };
    auto tampered = pack_file("mods/a.jar", jar_url, jar);
    tampered["hashes"]["sha512"] = sha512_hex("something else");
    auto no_url = pack_file("mods/a.jar", jar_url, jar);
    no_url["downloads"] = nlohmann::json::array();
    // A server answering well past the size the index declares is cut off before the digest.
    auto oversized = pack_file("mods/big.jar", modrinth.host("/data/j/mods/big.jar", std::string(3u << 20, 'x')), "small");

    struct Case {
        std::string slug;
        std::function<void()> serve;
        std::string error;  // a prefix
    };
    const Case cases[] = {
        {"empty", [&] { modrinth.project("empty", "E", nlohmann::json::array()); }, "No versions available on Modrinth"},
        {"gone", [] {}, "Modrinth versions error: HTTP status client error (404 Not Found) for url ("},
        {"no-project",
         [&] {
             modrinth.project("no-project", "N", nlohmann::json::array({pack_version("v1", {})}));
             server.route("GET", "/v2/project/no-project", FakeReply::json(R"({"error":"not_found"})", 404));
         },
         "Failed to parse Modrinth project: error decoding response body"},
        {"no-archive",
         [&] {
             modrinth.project("no-archive", "N",
                              nlohmann::json::array({pack_version("v1", {version_file(jar_url, "a.MRPACK", jar)})}));
         },
         "No .mrpack file in latest version"},
        {"broken-archive",
         [&] {
             const auto url = modrinth.host("/data/broken.mrpack", "", FakeReply::text("", 500));
             modrinth.project("broken-archive", "B",
                              nlohmann::json::array({pack_version("v1", {version_file(url, "b.mrpack", "")})}));
         },
         "HTTP error for "},
        {"tampered-archive",
         [&] {
             const auto url = modrinth.host("/data/t.mrpack", good_archive);
             modrinth.project("tampered-archive", "T",
                              nlohmann::json::array({pack_version("v1", {version_file(url, "t.mrpack", "other")})}));
         },
         "sha512 mismatch for t.mrpack: expected "},
        {"no-url", [&] { modrinth.publish("no-url", "N", index_with(no_url)); }, "File mods/a.jar has no download URL"},
        {"tampered-file", [&] { modrinth.publish("tampered-file", "T", index_with(tampered)); },
         "sha512 mismatch for mods/a.jar: expected "},
        {"not-a-zip", [&] { modrinth.publish("not-a-zip", "Z", "PK but not really"); }, "Bad mrpack zip: "},
        {"oversized-file", [&] { modrinth.publish("oversized-file", "O", index_with(oversized)); },
         "Stream error: mods/big.jar is larger than its declared 5 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        c.serve();
        const auto result = install(c.slug, c.slug);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), StartsWith(c.error));
        EXPECT_THAT(phases(c.slug), Not(Contains("done")));
        EXPECT_THAT(phases(c.slug), Not(Contains("cancelled")));
        EXPECT_THAT(temporary_files(), IsEmpty());
    }
    // A file that fails its digest never replaces what was at its name.
    EXPECT_FALSE(fs::exists(root / "P (tampered-file)" / "mods" / "a.jar"));
    EXPECT_THAT(tree(), Not(Contains(HasSubstr(".tmp-"))));
}

TEST_F(Install, HostilePacksAreRefusedAndNothingIsWrittenOutsideTheInstanceFolder) {
    const auto jar_url = modrinth.host("/data/j/a.jar", jar);
    auto with_path = [&](const std::string& path) {
        return MrpackBuilder().index(json::to_json_compact(pack_index("P", {pack_file(path, jar_url, jar)}))).bytes();
    };
    auto with_override = [&](const std::string& name) {
        return MrpackBuilder().index(json::to_json_compact(pack_index("P", {}))).file(name, "x").bytes();
    };
    struct Case {
        std::string archive;
        std::string error;
    };
    const Case cases[] = {
        {with_path("../escape.jar"), "Refusing unsafe path component in pack: ../escape.jar"},
        {with_path("mods/../../escape.jar"), "Refusing unsafe path component in pack: mods/../../escape.jar"},
        {with_path("/tmp/escape.jar"), "Refusing unsafe path component in pack: /tmp/escape.jar"},
        {with_path("C:\\escape.jar"), "Refusing absolute path in pack: C:\\escape.jar"},
        {with_path("C:escape.jar"), "Refusing unsafe path component in pack: C:escape.jar"},
        {with_path("\\\\server\\share\\escape.jar"), "Refusing absolute path in pack: \\\\server\\share\\escape.jar"},
        {with_path(std::string("mods/a\0/../../x.jar", 19)),
         "Refusing unsafe path component in pack: " + std::string("mods/a\0/../../x.jar", 19)},
        {with_override("overrides/../../escape.txt"), "Refusing unsafe path component in pack: ../../escape.txt"},
        {with_override("client-overrides/C:/escape.txt"), "Refusing absolute path in pack: C:/escape.txt"},
        {MrpackBuilder().index(json::to_json_compact(pack_index("P", {}))).symlink("overrides/mods", "/").bytes(),
         "Refusing symbolic link in pack: overrides/mods"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto slug = "hostile-" + std::to_string(++n);
        modrinth.publish(slug, "H", c.archive);
        const auto result = install(slug, slug);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    // A slug that tries to climb is one path segment in the request and one folder name.
    const std::string hostile = "../../evil";
    const auto url = modrinth.host("/data/evil.mrpack", with_override("overrides/ok.txt"));
    // The fake sees request paths decoded; what was sent is in the request target.
    modrinth.project(hostile, "Evil",
                     nlohmann::json::array({pack_version("v1", {version_file(url, "e.mrpack", with_override("overrides/ok.txt"))})}));
    const auto evil = install(hostile, "evil");
    ASSERT_TRUE(evil.has_value()) << evil.error();
    EXPECT_EQ(evil->instancePath, (root / "P (....evil)").string());
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) {
        if (request.path.find("evil") != std::string::npos) targets.push_back(request.target);
    }
    EXPECT_THAT(targets, ElementsAre("/v2/project/..%2F..%2Fevil/version", "/v2/project/..%2F..%2Fevil",
                                     "/data/evil.mrpack"));

    for (const auto& entry : tree()) {
        const bool expected = entry == "data" || entry == "data/instances" || entry.starts_with("data/instances/P (") ||
                              entry == "tmp" || entry.starts_with("tmp/tarnwick-");
        EXPECT_TRUE(expected) << entry;
        EXPECT_THAT(entry, Not(HasSubstr("escape")));
    }
    EXPECT_THAT(temporary_files(), IsEmpty());
}

// A pack whose archive and jar stall after their first piece, so a cancel lands mid-stream.
struct StalledInstall : Install {
    void publish_stalling(bool archive_stalls) {
        const std::string big_jar = fake_bytes(256 * 1024, 3);
        FakeReply stalling;
        stalling.stall_after = 4096;
        stalling.stall_body = std::chrono::milliseconds(1500);
        const FakeReply jar_reply = archive_stalls ? FakeReply{} : stalling;
        const auto jar_url = modrinth.host("/data/s/mods/big.jar", big_jar, jar_reply);
        const auto archive = MrpackBuilder()
                                 .index(json::to_json_compact(pack_index("Slow", {pack_file("mods/big.jar", jar_url, big_jar)})))
                                 .stored("overrides/padding.bin", fake_bytes(64 * 1024, 4))
                                 .bytes();
        const FakeReply archive_reply = archive_stalls ? stalling : FakeReply{};
        modrinth.publish("slow", "Slow", archive, archive_reply);
    }
    Result<ModpackInstallResult> cancel_after(const std::string& job_id, const std::string& phase) {
        auto running = std::async(std::launch::async, [&] { return install("slow", job_id); });
        EXPECT_TRUE(saw_phase(job_id, phase));
        EXPECT_TRUE(cancel_install(job_id).has_value());
        return running.get();
    }
};

TEST_F(StalledInstall, ACancelDuringTheArchiveStopsBeforeAnyFolderIsMade) {
    publish_stalling(true);
    const auto result = cancel_after("c1", "downloadingMrpack");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "cancelled");
    EXPECT_EQ(payloads("c1").back(), R"({"jobId":"c1","phase":"cancelled"})");
    EXPECT_FALSE(fs::exists(root / "Slow (slow)"));
    EXPECT_THAT(temporary_files(), IsEmpty());
    EXPECT_FALSE(is_job_cancelled("c1"));
}

TEST_F(StalledInstall, ACancelDuringAPackFileLeavesNoPartOfItBehind) {
    publish_stalling(false);
    const auto result = cancel_after("c2", "downloadingFiles");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "cancelled");
    EXPECT_THAT(phases("c2"), ElementsAre("resolving", "downloadingMrpack", "downloadingFiles", "cancelled"));
    EXPECT_THAT(tree(), Not(Contains(HasSubstr("big.jar"))));
    EXPECT_THAT(temporary_files(), IsEmpty());
}

TEST_F(StalledInstall, ASecondJobWithTheSameIdOrFolderIsRefused) {
    publish_stalling(false);
    auto first = std::async(std::launch::async, [&] { return install("slow", "one"); });
    ASSERT_TRUE(saw_phase("one", "downloadingFiles"));
    const auto same_id = install("slow", "one");
    ASSERT_FALSE(same_id.has_value());
    EXPECT_EQ(same_id.error(), "Install job one is already running");
    const auto same_folder = install("slow", "two");
    ASSERT_FALSE(same_folder.has_value());
    EXPECT_EQ(same_folder.error(), "Another install is already filling " + (root / "Slow (slow)").string());
    EXPECT_THAT(phases("two"), ElementsAre("resolving", "downloadingMrpack"));
    const auto finished = first.get();
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_EQ(payloads("one").back(), R"({"jobId":"one","phase":"done"})");
    // Once the first has ended, the folder is free again.
    EXPECT_TRUE(install("slow", "three").has_value());
}

TEST_F(Install, ACancelBeforeTheStartIsUndoneAndOneAfterTheLastCheckPointWins) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    ASSERT_TRUE(cancel_install("early").has_value());
    ASSERT_TRUE(cancel_install("early").has_value());
    EXPECT_TRUE(install("stone-valley", "early").has_value());
    EXPECT_FALSE(is_job_cancelled("early"));

    // Marked while the overrides are written: the install completes, yet ends as cancelled.
    const AppHandle cancelling{[&](std::string_view name, std::string payload) {
        recorder.handle().send(name, payload);
        if (payload.find("extractingOverrides") != std::string::npos) (void)cancel_install("late");
    }};
    const auto late = install_modpack(settings, cancelling, "stone-valley", "late", options);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "cancelled");
    EXPECT_EQ(payloads("late").back(), R"({"jobId":"late","phase":"cancelled"})");
    EXPECT_TRUE(fs::exists(instance() / "tarnwick-pack.json"));
    EXPECT_FALSE(is_job_cancelled("late"));
}

}  // namespace
}  // namespace tarnwick::modpack
