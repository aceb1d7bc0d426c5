/*
 * Runs whole installs inside the test process against a fake Modrinth server and compares the
 * returned result, the progress events and the files left on disk. A test usually hosts the pack's
 * files first, because the index needs their URLs and digests, then publishes the archive that
 * holds the index, and installs it under a job id by which its events are looked up. The later
 * fixtures hold server replies back, so that a cancel, a second job or a failure lands in
 * mid-transfer. Tables of cases share one folder tree, so several loops clear it before each pass.
 */
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "instances/instance_creation.hpp"
#include "json/write.hpp"
#include "modpack/install_pipeline.hpp"
#include "modpack/job_control.hpp"
#include "modpack_support.hpp"
#include "platform/file_lock.hpp"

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

// Pack metadata as an earlier install of the project wrote it (the keys that tell it apart).
constexpr const char* kEarlierInstall = R"({"slug": "stone-valley", "title": "Stone Valley", "version_id": "v0"})";
// The slug matches the pack that the failure tests publish, and the version id is what marks the
// folder as an install of it; metadata without one is treated as somebody else's instance.
constexpr const char* kEarlierFailing = R"({"slug": "failing", "title": "Failing", "version_id": "f0"})";

// Base fixture for installs in this process. The file bodies are members, so that the server's
// copy, the digest in the index and the comparison with the installed file all come from the same
// bytes.
struct Install : ::testing::Test, ModpackFixture {
    const std::string jar = fake_bytes(300 * 1024, 7);
    const std::string skipped = fake_bytes(1000, 8);

    // Stone Valley: an entry the client does not use, one jar, a config override and a client
    // override, published under its slug.
    std::string stone_valley_index() {
        // Building the index also hosts both bodies, since their URLs go into it. It therefore has
        // to run before the pack is installed.
        const auto jar_url = modrinth.host("/data/AAA/versions/v1/b.jar", jar);
        const auto skipped_url = modrinth.host("/data/AAA/versions/v1/server-only.jar", skipped);
        // The last argument is what the entry says about the client: "unsupported" has the file
        // left out, "required" has it installed.
        auto index = pack_index("Stone Valley", {pack_file("mods/server-only.jar", skipped_url, skipped, "unsupported"),
                                                 pack_file("mods/b.jar", jar_url, jar, "required")});
        index["summary"] = "Quiet hills.";
        return json::to_json_compact(index);
    }
    // Takes the index as text, so that a test can keep the exact string and compare it with the
    // copy the install stores.
    std::string stone_valley_archive(const std::string& index) {
        return MrpackBuilder()
            .index(index)
            .file("overrides/config/b.toml", "b = true")
            .file("client-overrides/options.txt", "fov:80")
            .bytes();
    }
    fs::path instance() const { return root / "Stone Valley (stone-valley)"; }
    // The lock files in the data folder: one is there only while an install holds its folder.
    std::vector<std::string> lock_files() const {
        // With an error code the iterator does not throw on a missing folder but equals the end
        // iterator, so before the first lock is made the list is simply empty.
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(data / kInstallLocksFolderName, missing)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(Install, APackInstallsWithItsEventsFilesIndexAndMetadata) {
    const auto index = stone_valley_index();
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(index));

    const auto result = install("stone-valley", "AAA.1718000000000");
    ASSERT_TRUE(result.has_value()) << result.error();
    // Comparing the serialised text pins the key names and their order too. One mod is counted
    // although the index lists two, and the two overrides are one from each override folder.
    EXPECT_EQ(json::to_json_compact(*result),
              R"({"jobId":"AAA.1718000000000","instancePath":")" + instance().string() +
                  R"(","packName":"Stone Valley","modsInstalled":1,"overridesExtracted":2,)"
                  R"("loader":"fabric 0.15.11","minecraftVersion":"1.20.1"})");

    EXPECT_THAT(phases("AAA.1718000000000"),
                ElementsAre("resolving", "downloadingMrpack", "downloadingFiles", "extractingOverrides", "done"));
    // The local variable hides the method of the same name, even within its own initialiser, so
    // the call needs this->.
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
    // The stored index is the text from the archive byte for byte, not a version parsed and
    // written again.
    EXPECT_EQ(read_file(instance() / ".tarnwick/modrinth.index.json"), index);

    auto meta = read_file(instance() / "tarnwick-pack.json");
    // The time of the install differs on each run, so it is replaced by "T" before the comparison.
    // The text searched for is 17 characters long, so stamp + 17 is the first character of the
    // value and the next quote closes it; the + 1 takes that quote into the replaced range.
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
    // The exact list also proves an absence: server-only.jar was hosted, yet no request for it was
    // made.
    EXPECT_THAT(modrinth.requested_paths(),
                ElementsAre("/v2/project/stone-valley/version", "/v2/project/stone-valley",
                            "/data/stone-valley/pack.mrpack", "/data/AAA/versions/v1/b.jar"));
    EXPECT_THAT(temporary_files(), IsEmpty());
    EXPECT_THAT(lock_files(), IsEmpty());
}

TEST_F(Install, AReinstallReusesTheFolderAndReplacesItsFiles) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    ASSERT_TRUE(install("stone-valley", "first").has_value());
    // Two kinds of old file: one the pack also has, which must be replaced, and one it does not
    // list, which must stay.
    write_file(instance() / "mods/b.jar", "an older jar");
    write_file(instance() / "mods/kept.jar", "only the old version had it");
    ASSERT_TRUE(install("stone-valley", "job").has_value());
    EXPECT_EQ(read_file(instance() / "mods/b.jar"), jar);
    EXPECT_EQ(read_file(instance() / "mods/kept.jar"), "only the old version had it");
    // A single entry under the root shows that the second install did not move on to a numbered
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Install, ARetrySweepsWhatAKilledInstallLeft) {
    // A killed install of the same pack: a half jar and a half override in the reused folder and
    // its archive in the temporary folder; beside them a fresh temporary of another writer and files of other names.
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    // The temporary folder's name carries the effective user id, so the test has to build the same
    // name to plant a file where the sweep looks.
    const auto private_folder = tmp / fmt::format("tarnwick-{}", ::geteuid());
    // A temporary has the name of its target with a dot in front and ".tmp-" with sixteen hex
    // digits behind. The archive belongs to the job "killed.1" while the retry runs as "job", so
    // the sweep must reach beyond its own job's files.
    const std::vector<fs::path> stale = {instance() / "mods" / ".b.jar.tmp-0123456789abcdef",
                                         instance() / "config" / ".b.toml.tmp-0123456789abcdef",
                                         private_folder / "tarnwick-killed.1.mrpack"};
    // One temporary for a jar that is not in the pack, one unrelated file beside the archives, and
    // one name that lacks only the leading dot of a temporary.
    const std::vector<fs::path> kept = {instance() / "mods" / ".c.jar.tmp-0123456789abcdef",
                                        private_folder / "notes.txt",
                                        instance() / "mods" / "b.jar.tmp-0123456789abcdef"};
    for (const auto& path : stale) write_file(path, "half");
    for (const auto& path : kept) write_file(path, "x");
    // The folder is an earlier install of the pack (a killed update of it).
    write_file(instance() / "tarnwick-pack.json", kEarlierInstall);
    for (const auto& path : stale) make_older(path, 3600);
    // These two are aged just like the stale files, so their age cannot be what spares them; it
    // must be their names. The first kept file stays fresh.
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
    // Packs a single file entry into an index, so each faulty entry below can be tried alone.
    auto index_with = [&](nlohmann::json file) {
        return MrpackBuilder().index(json::to_json_compact(pack_index("P", {file}))).bytes();
    };
    // The size and the URL stay right and only the digest is wrong, so the download completes and
    // the failure comes from the check after it.
    auto tampered = pack_file("mods/a.jar", jar_url, jar);
    tampered["hashes"]["sha512"] = sha512_hex("something else");
    auto no_url = pack_file("mods/a.jar", jar_url, jar);
    no_url["downloads"] = nlohmann::json::array();
    // A server answering well past the size the index declares is cut off before the digest.
    auto oversized = pack_file("mods/big.jar", modrinth.host("/data/j/mods/big.jar", std::string(3u << 20, 'x')),
                               "small");

    // Each case sets up its replies in serve, which the loop calls just before the install. The
    // slug serves as the job id as well, which keeps the events of the cases apart.
    struct Case {
        std::string slug;
        std::function<void()> serve;
        std::string error;  // a prefix
    };
    const Case cases[] = {
        {"empty", [&] { modrinth.project("empty", "E", nlohmann::json::array()); },
         "No versions available on Modrinth"},
        {"gone", [] {}, "Modrinth versions error: HTTP status client error (404 Not Found) for url ("},
        {"no-project",
         [&] {
             modrinth.project("no-project", "N", nlohmann::json::array({pack_version("v1", {})}));
             // Replaces the project's reply after the versions were published. The body is valid
             // JSON but not a project, and the expected text shows that it is the decoding that
             // fails here, not the 404 status.
             server.route("GET", "/v2/project/no-project", FakeReply::json(R"({"error":"not_found"})", 404));
         },
         "Failed to parse Modrinth project: error decoding response body"},
        {"no-archive",
         [&] {
             // The extension is matched by case, so a file named a.MRPACK does not count as an
             // archive.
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
             // The bytes served are a good archive, but the digest is taken from the text "other",
             // so the archive has to be refused before it is opened.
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
        // Only the start is compared, because several messages go on with a URL or digests.
        EXPECT_THAT(result.error(), StartsWith(c.error));
        // An ordinary failure is reported by the returned error alone; an event of either kind
        // would tell a listener that the job had ended another way.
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
    // Every path uses the same hosted jar with a right digest, so nothing but the path can be the
    // cause of a refusal.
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
    // Windows forms are refused on this platform too: a drive with a separator and a network path
    // count as absolute, while "C:escape.jar" is an unsafe component. The path with a NUL byte is
    // built with its length, 19, since as a plain C string it would end after the six characters
    // of "mods/a". Override errors name the path below the override folder, except for the link,
    // which is named in full.
    const Case cases[] = {
        {with_path("../escape.jar"), "Refusing unsafe path component in pack: ../escape.jar"},
        {with_path("mods/../../escape.jar"), "Refusing unsafe path component in pack: mods/../../escape.jar"},
        {with_path("/tmp/escape.jar"), "Refusing unsafe path component in pack: /tmp/escape.jar"},
        {with_path("mods/."), "Refusing unsafe path component in pack: mods/."},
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
        // A new slug for each case gives it its own project, job id and folder name, so no case
        // meets what another left.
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
                     nlohmann::json::array(
                         {pack_version("v1", {version_file(url, "e.mrpack", with_override("overrides/ok.txt"))})}));
    const auto evil = install(hostile, "evil");
    ASSERT_TRUE(evil.has_value()) << evil.error();
    // The slashes are dropped from the slug, which turns "../../evil" into "....evil" within one
    // folder name. The "P" is the name in the pack's index; the project's title, "Evil", is not
    // used.
    EXPECT_EQ(evil->instancePath, (root / "P (....evil)").string());
    std::vector<std::string> targets;
    // The undecoded targets show whether the slashes were sent as %2F. Sent as they are, they
    // would have split the slug into several path segments.
    for (const auto& request : server.requests()) {
        if (request.path.find("evil") != std::string::npos) targets.push_back(request.target);
    }
    EXPECT_THAT(targets,
                ElementsAre("/v2/project/..%2F..%2Fevil/version", "/v2/project/..%2F..%2Fevil", "/data/evil.mrpack"));

    for (const auto& entry : tree()) {
        // Lists what an install may leave instead of what it may not, so an unexpected entry of
        // any other name fails the test as well.
        const bool expected = entry == "data" || entry == "data/instances" || entry.starts_with("data/instances/P (") ||
                              entry == "data/locks" || entry.starts_with("data/locks/instance-") || entry == "tmp" ||
                              entry.starts_with("tmp/tarnwick-");
        EXPECT_TRUE(expected) << entry;
        EXPECT_THAT(entry, Not(HasSubstr("escape")));
    }
    EXPECT_THAT(temporary_files(), IsEmpty());
}

// A pack whose archive and jar stall after their first piece, so a cancel lands mid-stream.
struct StalledInstall : Install {
    // Holds back just one of the two replies: the archive if the flag is set, otherwise the jar.
    // The other is served without a pause, so the test knows in which phase the install is
    // waiting.
    void publish_stalling(bool archive_stalls) {
        const std::string big_jar = fake_bytes(256 * 1024, 3);
        FakeReply stalling;
        stalling.stall_after = 4096;
        stalling.stall_body = std::chrono::milliseconds(1500);
        const FakeReply jar_reply = archive_stalls ? FakeReply{} : stalling;
        const auto jar_url = modrinth.host("/data/s/mods/big.jar", big_jar, jar_reply);
        // The 64 KB of stored padding make the archive far longer than the 4096 bytes sent before
        // the stall; the index alone might fit into that first piece and leave nothing to
        // interrupt.
        const auto archive = MrpackBuilder()
                                 .index(json::to_json_compact(
                                     pack_index("Slow", {pack_file("mods/big.jar", jar_url, big_jar)})))
                                 .stored("overrides/padding.bin", fake_bytes(64 * 1024, 4))
                                 .bytes();
        const FakeReply archive_reply = archive_stalls ? stalling : FakeReply{};
        modrinth.publish("slow", "Slow", archive, archive_reply);
    }
    // Runs the install on a second thread, waits for the phase to be reported and cancels within
    // the 1.5 second stall. The checks are EXPECT, because ASSERT cannot be used in a function
    // that returns a value, and the install's result is collected even if one fails.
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
    // The folder is named after the pack's index, which lies inside the archive, so a cancel
    // before the archive is complete must leave no folder.
    EXPECT_FALSE(fs::exists(root / "Slow (slow)"));
    EXPECT_THAT(temporary_files(), IsEmpty());
    // The mark is gone once the job has ended, so the id does not stay cancelled.
    EXPECT_FALSE(is_job_cancelled("c1"));
}

TEST_F(StalledInstall, ACancelDuringAPackFileLeavesNoPartOfItBehind) {
    publish_stalling(false);
    const auto result = cancel_after("c2", "downloadingFiles");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "cancelled");
    EXPECT_THAT(phases("c2"), ElementsAre("resolving", "downloadingMrpack", "downloadingFiles", "cancelled"));
    // Searching for "big.jar" covers the final name and the temporary one, since a temporary name
    // contains that of its target.
    EXPECT_THAT(tree(), Not(Contains(HasSubstr("big.jar"))));
    EXPECT_THAT(temporary_files(), IsEmpty());
}

TEST_F(StalledInstall, ASecondJobWithTheSameIdOrFolderIsRefused) {
    publish_stalling(false);
    // The first install has to be still waiting in its jar while both refusals below are provoked;
    // the 1.5 second stall gives them the time.
    auto first = std::async(std::launch::async, [&] { return install("slow", "one"); });
    ASSERT_TRUE(saw_phase("one", "downloadingFiles"));
    const auto same_id = install("slow", "one");
    ASSERT_FALSE(same_id.has_value());
    // The id is refused at once, without regard to the folder the job would fill.
    EXPECT_EQ(same_id.error(), "Install job one is already running");
    const auto same_folder = install("slow", "two");
    ASSERT_FALSE(same_folder.has_value());
    EXPECT_EQ(same_folder.error(), "Another install is already filling " + (root / "Slow (slow)").string());
    // The second job gets as far as its archive, because the folder it wants is known only from
    // the index inside. The refusal then comes before any pack file is fetched.
    EXPECT_THAT(phases("two"), ElementsAre("resolving", "downloadingMrpack"));
    // The lock is named by the SHA-1 of the folder's full path, so two jobs agree on it however
    // different their ids are. The list holds a single name, so the refused job has left no lock
    // of its own.
    EXPECT_THAT(lock_files(), ElementsAre("instance-" + sha1_hex((root / "Slow (slow)").string()) + ".lock"));
    const auto finished = first.get();
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_EQ(payloads("one").back(), R"({"jobId":"one","phase":"done"})");
    EXPECT_THAT(lock_files(), IsEmpty());
    // Once the first has ended, the folder is free again.
    EXPECT_TRUE(install("slow", "three").has_value());
}

TEST_F(Install, ACancelBeforeTheStartIsUndoneAndOneAfterTheLastCheckPointWins) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    ASSERT_TRUE(cancel_install("early").has_value());
    // Cancelling an id twice, or one that has not started, is not an error. Starting the job
    // clears the mark, so the install below runs to its end.
    ASSERT_TRUE(cancel_install("early").has_value());
    EXPECT_TRUE(install("stone-valley", "early").has_value());
    EXPECT_FALSE(is_job_cancelled("early"));

    // Marked while the overrides are written: the install completes, yet ends as cancelled.
    const EventSink cancelling{[&](std::string_view name, std::string payload) {
        // The event is passed on before the cancel, so the recorder holds the full sequence. The
        // cancel happens inside the callback, which fixes its moment without any waiting.
        recorder.sink().send(name, payload);
        if (payload.find("extractingOverrides") != std::string::npos) (void)cancel_install("late");
    }};
    // Called directly, because this run needs its own event sink.
    const auto late = install_modpack(settings, cancelling, "stone-valley", "late", options);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "cancelled");
    EXPECT_EQ(payloads("late").back(), R"({"jobId":"late","phase":"cancelled"})");
    // The metadata file is written last, so its presence shows that the work was finished. Only
    // the answer and the final event say cancelled; the files are not taken back.
    EXPECT_TRUE(fs::exists(instance() / "tarnwick-pack.json"));
    EXPECT_FALSE(is_job_cancelled("late"));
}

TEST_F(Install, APackNeverFillsAnotherInstanceAndTakesTheNextFreeName) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    const auto second = root / "Stone Valley (stone-valley) 2";
    const auto third = root / "Stone Valley (stone-valley) 3";
    const auto elsewhere = temp.path() / "elsewhere";
    // A user's instance: what it holds must come out of every install unchanged.
    auto user_instance = [&](const fs::path& folder) {
        // The title is that of the pack but the slug is another, so a match by title alone would
        // wrongly take this folder for an earlier install.
        write_file(folder / "tarnwick-pack.json", R"({"slug": "vanilla-1.20.1", "title": "Stone Valley"})");
        write_file(folder / "saves/World/level.dat", "the user's world");
        write_file(folder / "options.txt", "fov:30");
    };
    // Each case states what lies at the pack's usual folder name beforehand and which folder the
    // install has to choose.
    struct Case {
        std::string what;
        std::function<void()> before;
        fs::path installed_into;
    };
    const Case cases[] = {
        {"a user instance of that name", [&] { user_instance(instance()); }, second},
        {"a folder without pack metadata", [&] { write_file(instance() / "notes.txt", "mine"); }, second},
        {"metadata naming no project", [&] { write_file(instance() / "tarnwick-pack.json", R"({"title": "X"})"); },
         second},
        {"a file", [&] { write_file(instance(), "a file"); }, second},
        {"a link to a folder",
         [&] {
             // The loop has just removed the root, and a link cannot be made in a folder that does
             // not exist.
             fs::create_directories(root);
             write_file(elsewhere / "kept.txt", "x");
             fs::create_directory_symlink(elsewhere, instance());
         },
         second},
        {"two user instances",
         [&] {
             user_instance(instance());
             user_instance(second);
         },
         third},
        // The metadata the editor writes names a slug but no installed version.
        {"metadata naming the project without a version",
         [&] { write_file(instance() / "tarnwick-pack.json", R"({"slug": "stone-valley", "title": "Stone Valley"})"); },
         second},
        {"an empty folder", [&] { fs::create_directories(instance()); }, instance()},
        {"an earlier install of the pack, beside a user's numbered folder",
         [&] {
             // The pack's own earlier folder is reused even though the numbered name is taken as
             // well, so the search for a free name must not begin before the plain name has been
             // examined.
             write_file(instance() / "tarnwick-pack.json", kEarlierInstall);
             user_instance(second);
         },
         instance()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the root deletes a link inside it but not what the link points to, hence the
        // separate removal of the other folder.
        fs::remove_all(root);
        fs::remove_all(elsewhere);
        c.before();
        const auto job = "collide-" + std::to_string(++n);
        const auto result = install("stone-valley", job);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->instancePath, c.installed_into.string());
        // Compared inside EXPECT_TRUE, so that a failure does not print two bodies of 300 KB.
        EXPECT_TRUE(read_file(c.installed_into / "mods/b.jar") == jar);
        for (const auto& folder : {instance(), second}) {
            // Only folders set up as a user's instance have saves, so the others are passed over,
            // as is the folder the install was meant to fill.
            if (folder == c.installed_into || !fs::exists(folder / "saves")) continue;
            EXPECT_EQ(read_file(folder / "saves/World/level.dat"), "the user's world");
            EXPECT_EQ(read_file(folder / "options.txt"), "fov:30");
            EXPECT_FALSE(fs::exists(folder / "mods"));
            EXPECT_THAT(read_file(folder / "tarnwick-pack.json"), HasSubstr("vanilla-1.20.1"));
        }
        if (fs::exists(elsewhere)) {
            // One entry, the file put there beforehand: nothing was written through the link.
            EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
        }
    }
    // A name that reaches the length limit keeps room for its number.
    const std::string long_title(250, 'n');
    // The title of 250 characters and " (long)" with its 7 would make 257, over the limit of 255,
    // so the title is shortened and not the slug.
    const auto long_url = modrinth.host("/data/long/a.jar", jar);
    modrinth.publish("long", long_title,
                     MrpackBuilder()
                         .index(json::to_json_compact(pack_index(long_title, {pack_file("mods/a.jar", long_url, jar)})))
                         .bytes());
    fs::remove_all(root);
    // The name the pack would take first: 255 - 7 = 248 letters and the 7 characters of " (long)".
    // A user's instance occupies it, so a number is needed.
    user_instance(root / (std::string(255 - 7, 'n') + " (long)"));
    const auto long_result = install("long", "long");
    ASSERT_TRUE(long_result.has_value()) << long_result.error();
    // With the number the ending " (long) 2" has 9 characters, so the title gives up two more
    // letters: 246 + 9 = 255.
    EXPECT_EQ(long_result->instancePath, (root / (std::string(255 - 9, 'n') + " (long) 2")).string());
}

TEST_F(Install, AFailedInstallTakesBackOnlyAFolderItMadeItself) {
    const auto missing = modrinth.host("/data/f/mods/z.jar", "", FakeReply::text("gone", 404));
    const auto jar_url = modrinth.host("/data/f/mods/a.jar", jar);
    // The first file is placed, the second is missing: the install fails with a file in place.
    modrinth.publish("failing", "Failing",
                     MrpackBuilder()
                         .index(json::to_json_compact(pack_index("Failing", {pack_file("mods/a.jar", jar_url, jar),
                                                                             pack_file("mods/z.jar", missing, "z")})))
                         .file("overrides/options.txt", "fov:70")
                         .bytes());
    // The three cases differ only in what is at this path before the install; the pack and its
    // failure are the same each time.
    const auto folder = root / "Failing (failing)";
    struct Case {
        std::string what;
        std::function<void()> before;
        // Whether the folder must still exist after the failure: it goes only if this install
        // created it.
        bool stays;
    };
    const Case cases[] = {
        {"a new folder", [] {}, false},
        {"an empty folder that was there", [&] { fs::create_directories(folder); }, true},
        {"an earlier install",
         [&] {
             write_file(folder / "tarnwick-pack.json", kEarlierFailing);
             write_file(folder / "saves/World/level.dat", "played");
         },
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        c.before();
        const auto job = "fail-" + std::to_string(++n);
        const auto result = install("failing", job);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), StartsWith("HTTP error for " + missing));
        EXPECT_EQ(fs::exists(folder), c.stays);
        if (c.stays) {
            // In a folder that is kept, files placed before the failure stay as well; the install
            // does not undo them one by one.
            EXPECT_TRUE(read_file(folder / "mods/a.jar") == jar);
        }
        EXPECT_THAT(tree(), Not(Contains(HasSubstr("Failing (failing) 2"))));
        EXPECT_THAT(temporary_files(), IsEmpty());
        EXPECT_THAT(lock_files(), IsEmpty());
    }
    // These checks look at what the last case left, since the folder is cleared only at the start
    // of a pass. The earlier install therefore has to remain the last entry of the table.
    EXPECT_EQ(read_file(folder / "saves/World/level.dat"), "played");
    // Unchanged metadata still names version f0, so an update that failed does not pass for a
    // finished one.
    EXPECT_EQ(read_file(folder / "tarnwick-pack.json"), kEarlierFailing);
}

// An install in another launcher process, as far as this one can see it: the claim it holds on a
// folder (the lock, opened apart from every job here, as the other process opens it) and the
// files it has written.
struct OtherLauncher {
    // Owning the lock is the claim: the folder counts as taken for as long as this object lives
    // and becomes free when it is destroyed.
    platform::FileLock claim;

    static OtherLauncher claiming(const Settings& settings, const fs::path& folder) {
        // The lock's folder is normally made by an install, and here none may have run yet.
        fs::create_directories(launcher_data_dir(settings) / kInstallLocksFolderName);
        // The result has two layers: the outer one tells whether the attempt worked, the inner one
        // whether the lock was free. Both must hold, and the double dereference below unwraps them
        // in that order.
        auto claim = platform::FileLock::try_acquire(instance_folder_lock_path(settings, folder),
                                                     platform::LockFileRemoval::on_release);
        EXPECT_TRUE(claim.has_value() && claim->has_value());
        return OtherLauncher{std::move(**claim)};
    }
    // Its finished install: the world played since, and the metadata written last.
    static void finish(const fs::path& folder) {
        write_file(folder / "saves/World/level.dat", "the other launcher's world");
        write_file(folder / "tarnwick-pack.json", kEarlierFailing);
    }
};

TEST_F(Install, TwoLaunchersInstallingOnePackLoseNeitherInstall) {
    const auto missing = modrinth.host("/data/f/mods/z.jar", "", FakeReply::text("gone", 404));
    const auto jar_url = modrinth.host("/data/f/mods/a.jar", jar);
    modrinth.publish("failing", "Failing",
                     MrpackBuilder()
                         .index(json::to_json_compact(pack_index("Failing", {pack_file("mods/a.jar", jar_url, jar),
                                                                             pack_file("mods/z.jar", missing, "z")})))
                         .bytes());
    const auto folder = root / "Failing (failing)";
    // Both halves of the test expect this same text, whether the folder existed beforehand or was
    // made by the install that is refused.
    const auto refused = "Another install is already filling " + folder.string();

    // The other launcher has just made the folder and claimed it, and has written nothing yet:
    // this install stays out of it and leaves it to the other.
    fs::create_directories(folder);
    {
        // The block limits the life of the claim. The other launcher finishes its files inside it,
        // so the folder is complete by the time the lock is released.
        auto other = OtherLauncher::claiming(settings, folder);
        const auto second = install("failing", "second");
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), refused);
        // A refused install writes nothing into the folder, not even a temporary.
        EXPECT_TRUE(fs::is_empty(folder));
        OtherLauncher::finish(folder);
    }
    // This install failing after its claim takes back nothing of the other's finished install.
    EXPECT_THAT(install("failing", "again").error(), StartsWith("HTTP error for " + missing));
    // The failed install did hold the claim this time, but the folder was there before it, so it
    // had no right to remove it.
    EXPECT_EQ(read_file(folder / "saves/World/level.dat"), "the other launcher's world");
    EXPECT_EQ(read_file(folder / "tarnwick-pack.json"), kEarlierFailing);

    // The other launcher claims the folder in the moment between this install's making it and
    // its claim: the folder is the other's, and this install, refused, does not remove it.
    fs::remove_all(root);
    {
        // The claim is taken while the folder does not exist. The install makes the folder and
        // then finds the lock held, which gives the order of the race without depending on timing.
        auto other = OtherLauncher::claiming(settings, folder);
        const auto first = install("failing", "first");
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(first.error(), refused);
        // The install made this folder itself and still leaves it, because without the claim it
        // cannot know that nobody else is using it. A failure after the claim was won removes such
        // a folder.
        ASSERT_TRUE(fs::is_directory(folder));
        OtherLauncher::finish(folder);
    }
    EXPECT_EQ(read_file(folder / "saves/World/level.dat"), "the other launcher's world");
    EXPECT_THAT(tree(), Not(Contains(HasSubstr("Failing (failing) 2"))));
    EXPECT_THAT(temporary_files(), IsEmpty());
}

TEST_F(Install, AnUnusableLockFileIsNamedAndTheFolderItsInstallMadeGoes) {
    modrinth.publish("stone-valley", "Stone Valley", stone_valley_archive(stone_valley_index()));
    // The path is worked out before anything is installed, as it depends only on the settings and
    // the folder's name.
    const auto lock = instance_folder_lock_path(settings, instance());
    struct Case {
        const char* what;
        PlantKind kind;
        std::string error;
        bool folder_there_before;
    };
    const Case cases[] = {
        {"a FIFO", PlantKind::fifo, "not a regular file", false},
        {"a folder", PlantKind::folder, "Is a directory", false},
        {"a link", PlantKind::link, "not a regular file", false},
        {"a FIFO, the instance folder there before", PlantKind::fifo, "not a regular file", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The locks and the instances both lie below this folder, so removing it resets the two
        // together for the next pass.
        fs::remove_all(data);
        if (c.folder_there_before) fs::create_directories(instance());
        const PlantedEntry plant(lock, c.kind);
        ASSERT_TRUE(plant.planted()) << "could not plant " << c.what;
        const auto result = install("stone-valley", "locked");
        ASSERT_FALSE(result.has_value());
        // The message gives the step, the path of the lock and the reason, so a user can find the
        // entry that is in the way.
        EXPECT_EQ(result.error(), "lock instance: " + lock.string() + ": " + c.error);
        // The folder survives exactly when it was there beforehand, the same rule as for an
        // install that fails in a download.
        EXPECT_EQ(fs::exists(instance()), c.folder_there_before);
        EXPECT_TRUE(plant.still_there());
        // An unusable lock ends the install; it is not treated as a taken name that would lead to
        // the next number.
        EXPECT_THAT(tree(), Not(Contains(HasSubstr("Stone Valley (stone-valley) 2"))));
        EXPECT_THAT(temporary_files(), IsEmpty());
    }
    fs::remove_all(data);
    {
        // The folder of the locks taken by a file: that path is named too.
        write_file(data / kInstallLocksFolderName, "a file");
        const auto result = install("stone-valley", "no-locks");
        ASSERT_FALSE(result.has_value());
        // Only the start is compared, so the system's wording of the reason is left open.
        EXPECT_THAT(result.error(), StartsWith("lock instance: " + (data / kInstallLocksFolderName).string() + ": "));
        EXPECT_FALSE(fs::exists(instance()));
    }
    // A lock file that may be read but not written (here: immutable) locks as any other.
    fs::remove_all(data);
    const PlantedEntry read_only(lock, PlantKind::immutable);
    // Not every system or user can make a file immutable. This part stands last, so a skip here
    // loses none of the checks above.
    if (!read_only.planted()) GTEST_SKIP() << kNoImmutableFile;
    const auto result = install("stone-valley", "read-only lock");
    EXPECT_TRUE(result.has_value()) << result.error();
    // The install must succeed although the lock file cannot be removed on release.
    EXPECT_TRUE(read_only.still_there());
}

TEST_F(Install, AnInstanceMadeInTheEditorIsNeverTakenForAnEarlierInstall) {
    // A name that sanitises to nothing: the editor's folder and slug are both "vanilla-1.20.1".
    auto created = instances::create_vanilla_instance(settings, {"???", "1.20.1", std::nullopt, std::nullopt});
    ASSERT_TRUE(created.has_value()) << created.error();
    const auto user = root / "vanilla-1.20.1";
    ASSERT_EQ(created->instancePath, user.string());
    write_file(user / "saves/World/level.dat", "the user's world");
    write_file(user / "options.txt", "fov:30");
    // Read before the pack is installed, so the comparison at the end covers the whole text the
    // editor wrote.
    const auto user_meta = read_file(user / "tarnwick-pack.json");

    // A pack of that project slug whose name sanitises to nothing too.
    const auto jar_url = modrinth.host("/data/v/mods/b.jar", jar);
    // With nothing left of the name, the folder is called by the slug alone, without parentheses.
    // That is exactly the editor's folder, and the slug in its metadata matches too, so only the
    // missing version id tells them apart.
    modrinth.publish("vanilla-1.20.1", "???",
                     MrpackBuilder()
                         .index(json::to_json_compact(pack_index("???", {pack_file("mods/b.jar", jar_url, jar)})))
                         .file("overrides/options.txt", "fov:80")
                         .bytes());
    const auto pack = root / "vanilla-1.20.1 2";
    // The first run has to avoid the user's folder; the second has to recognise its own numbered
    // folder and reuse it instead of going on to a third.
    for (const auto* job : {"first", "reinstall"}) {
        SCOPED_TRACE(job);
        const auto result = install("vanilla-1.20.1", job);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->instancePath, pack.string());
        EXPECT_EQ(read_file(pack / "mods/b.jar"), jar);
    }
    EXPECT_EQ(read_file(user / "saves/World/level.dat"), "the user's world");
    EXPECT_EQ(read_file(user / "options.txt"), "fov:30");
    EXPECT_EQ(read_file(user / "tarnwick-pack.json"), user_meta);
    // The editor made this folder for mods, and the pack's jar must not have landed in it.
    EXPECT_TRUE(fs::is_empty(user / "mods"));
}

TEST_F(Install, EndlessBodiesStopAtTheirBoundAndLeaveNothing) {
    // 256 KB, which is the 262144 named in the second message. A low limit lets the endless body
    // reach it quickly.
    options.undeclared_size_limit = 256 * 1024;
    FakeReply endless;
    endless.endless = true;
    // The archive's version declares 1,000 bytes.
    const auto archive_url = modrinth.host("/data/endless.mrpack", "", endless);
    // The declared size comes from the 1000 bytes handed to version_file, while the reply never
    // ends, so the size has to be enforced while the body arrives.
    modrinth.project(
        "endless-archive", "E",
        nlohmann::json::array({pack_version("v1", {version_file(archive_url, "e.mrpack", std::string(1000, 'e'))})}));
    // A pack file that declares no size.
    auto undeclared = pack_file("mods/endless.jar", modrinth.host("/data/e/mods/endless.jar", "", endless), "small");
    // Without this key there is no declared size to hold the body to, and the limit from the
    // options takes its place.
    undeclared.erase("fileSize");
    modrinth.publish("endless-file", "E",
                     MrpackBuilder().index(json::to_json_compact(pack_index("E", {undeclared}))).bytes());
    struct Case {
        std::string slug;
        std::string error;
    };
    const Case cases[] = {
        {"endless-archive", "Stream error: e.mrpack is larger than its declared 1000 bytes"},
        {"endless-file",
         "Stream error: mods/endless.jar declares no size and is larger than the 262144 bytes accepted without one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        const auto result = install(c.slug, c.slug);
        ASSERT_FALSE(result.has_value());
        // The message names the bound that was passed, which proves that the size stopped the
        // transfer and not the deadline.
        EXPECT_EQ(result.error(), c.error);
        EXPECT_THAT(temporary_files(), IsEmpty());
    }
    EXPECT_FALSE(fs::exists(root / "E (endless-file)"));
    EXPECT_THAT(tree(), Not(Contains(HasSubstr(".tmp-"))));
}

// A pack file that declares no size is bounded to the byte by the limit its refusal names: one of
// exactly the limit is installed, one a byte larger is refused.
TEST_F(Install, APackFileWithoutASizeIsBoundedByTheLimitItsRefusalNames) {
    options.undeclared_size_limit = 64 * 1024;
    struct Case {
        std::string slug;
        std::size_t size;
        std::string error;  // empty: installed
    };
    const Case cases[] = {
        {"at-the-limit", 64 * 1024, ""},
        {"past-the-limit", 64 * 1024 + 1,
         "Stream error: mods/big.jar declares no size and is larger than the 65536 bytes accepted without one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        // Hides the fixture's jar with a body of exactly the size under test.
        const auto jar = fake_bytes(c.size, 7);
        auto file = pack_file("mods/big.jar", modrinth.host("/data/" + c.slug + "/mods/big.jar", jar), jar);
        // pack_file records the true size, so the key is removed to make the limit apply. The
        // digest stays and still matches the body.
        file.erase("fileSize");
        modrinth.publish(c.slug, "Big",
                         MrpackBuilder().index(json::to_json_compact(pack_index("Big", {file}))).bytes());
        const auto result = install(c.slug, c.slug);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            // 65536 bytes are equal to the limit and must arrive whole. One byte more, 65537, is
            // refused in the other case.
            EXPECT_TRUE(read_file(fs::path(result->instancePath) / "mods" / "big.jar") == jar);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_FALSE(fs::exists(root / ("Big (" + c.slug + ")")));
    }
}

// A pack whose first file stalls mid-body (or fails at once) while the files fetched ahead of it
// hold their answers until the test opens the gate.
struct StalledLookAhead : Install {
    // Shared with the server's replies, so one call to open releases every reply that waits on it.
    const std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
    // Opens the gate even when a test stops early at an assertion. This destructor runs before the
    // base fixture goes, so replies still waiting are let go while the server exists.
    ~StalledLookAhead() override { gate->open(); }

    // Whether the install answered within a generous bound; if not, the gate opens so that the
    // test can end.
    template <class Future>
    bool answers_in_time(Future& answer) {
        // The future comes from std::async, and its destructor waits for the install to end. If
        // the gate stayed closed after a timeout, the failed test would hang there instead of
        // reporting.
        const bool ready = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ready) gate->open();
        return ready;
    }

    // Publishes seven files: the first with the reply given by the caller, the other six behind
    // the gate. The first decides how the install ends, while the others can only be waiting.
    void publish(const std::string& slug, const FakeReply& first_reply) {
        std::vector<nlohmann::json> files;
        const auto first = fake_bytes(64 * 1024, 11);
        files.push_back(
            pack_file("mods/first.jar", modrinth.host("/data/" + slug + "/first.jar", first, first_reply), first));
        FakeReply held;
        held.gate = gate;
        // Each file has its own body, path and digest, so they are separate transfers of 8 KB.
        for (int i = 0; i < 6; ++i) {
            const auto body = fake_bytes(8 * 1024, 20 + i);
            const auto path = fmt::format("mods/ahead-{}.jar", i);
            files.push_back(pack_file(path, modrinth.host("/data/" + slug + "/" + path, body, held), body));
        }
        modrinth.publish(slug, "Held", MrpackBuilder().index(json::to_json_compact(pack_index("Held", files))).bytes());
    }
};

TEST_F(StalledLookAhead, ACancelOrAFailureIsAnsweredWhileTransfersAheadStall) {
    // Long past the bound below, so only an install that stops its transfers answers in time.
    options.deadline = std::chrono::seconds(120);
    // Sends 4096 of the first file's 65536 bytes and then waits for the gate, not for a set time,
    // so the transfer cannot finish by itself during the test.
    FakeReply stalls_mid_body;
    stalls_mid_body.stall_after = 4096;
    stalls_mid_body.gate = gate;
    publish("held-cancel", stalls_mid_body);
    publish("held-404", FakeReply::text("gone", 404));

    auto cancelled = std::async(std::launch::async, [&] { return install("held-cancel", "held-cancel"); });
    ASSERT_TRUE(saw_phase("held-cancel", "downloadingFiles"));
    ASSERT_TRUE(cancel_install("held-cancel").has_value());
    // The gate is still closed here, so an answer in time shows that the cancel broke off the
    // waiting transfers and did not wait for them.
    ASSERT_TRUE(answers_in_time(cancelled));
    const auto cancel_result = cancelled.get();
    ASSERT_FALSE(cancel_result.has_value());
    EXPECT_EQ(cancel_result.error(), "cancelled");
    EXPECT_EQ(payloads("held-cancel").back(), R"({"jobId":"held-cancel","phase":"cancelled"})");

    auto failed = std::async(std::launch::async, [&] { return install("held-404", "held-404"); });
    // The same for a failure: the 404 of the first file has to end the job although the files
    // after it have not been answered.
    ASSERT_TRUE(answers_in_time(failed));
    const auto fail_result = failed.get();
    ASSERT_FALSE(fail_result.has_value());
    // The error names the first file, so the transfers that were broken off ahead of it must not
    // replace the real cause.
    EXPECT_THAT(fail_result.error(), StartsWith("HTTP error for " + server.url("/data/held-404/first.jar")));

    // Nothing of either install goes on once it has answered.
    const auto requests = server.requests().size();
    // The requests were counted before the gate opens. Were either install still running, the
    // released replies would let it go on, and the folders or the count below could show it.
    gate->open();
    EXPECT_FALSE(fs::exists(root / "Held (held-cancel)"));
    EXPECT_FALSE(fs::exists(root / "Held (held-404)"));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_THAT(temporary_files(), IsEmpty());
}

}  // namespace
}  // namespace tarnwick::modpack
