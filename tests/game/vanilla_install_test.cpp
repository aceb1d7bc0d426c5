/*
 * Runs `ensure_vanilla_installed` against a local fake server and checks the launch plan, the
 * files in the cache, the number of requests and the exact progress events. A test registers a
 * version with `game`, may replace single server routes or cached files, and then calls `install`,
 * which builds a client and reports into `log`. The expected order is manifest, description,
 * client, libraries, asset index, objects. A second `install` in the same test sees the cache of
 * the first, while hits and events keep adding up unless the test clears the log or compares with
 * an earlier count.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "fakes/fake_game_service.hpp"
#include "game/vanilla_install.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "support.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;
using testing::FakeGameService;
using testing::FakeReply;
using testing::FakeServer;
using testing::FakeVersion;

// Every progress report, in the order made, with the session it was made for.
struct EventLog {
    // Guards `payloads`, because two installations may report into the same log from different
    // threads. Tests read the list without the lock, which is sound once the installations have
    // returned.
    std::mutex mutex;
    std::vector<std::string> payloads;
    InstallProgress progress(std::string_view session) {
        // The session is copied into the callback, since the view passed in may end before the
        // callback is used. The log itself is captured by address and must outlive the
        // installation.
        return [this, session = std::string(session)](std::string_view phase, std::uint64_t current,
                                                      std::uint64_t total, std::string_view detail) {
            std::lock_guard lock(mutex);
            payloads.push_back(fmt::format("{} {} {}/{} {}", session, phase, current, total, detail));
        };
    }
};

std::string event(std::string_view session, std::string_view phase, std::uint64_t current, std::uint64_t total,
                  std::string_view detail) {
    // Uses the same format string as `EventLog::progress`. The two must change together, or none
    // of the expected events will match.
    return fmt::format("{} {} {}/{} {}", session, phase, current, total, detail);
}

// The same list serves cold and warm runs, because cached files are reported just like fetched
// ones. A library is announced before it is handled, with its zero-based position; objects are
// reported after, counted from one.
std::vector<std::string> expected_events(std::string_view session, const FakeVersion& version) {
    std::vector<std::string> events = {event(session, "manifest", 0, 1, "Fetching version manifest"),
                                       event(session, "client", 0, 1, "Downloading Minecraft client"),
                                       event(session, "client", 1, 1, "Client cached")};
    const auto n = version.linux_libraries.size();
    for (std::size_t i = 0; i < n; ++i) events.push_back(event(session, "libraries", i, n, version.linux_libraries[i]));
    events.push_back(event(session, "libraries", n, n, "Libraries ready"));
    events.push_back(event(session, "assets", 0, 1, "Reading asset index"));
    const auto t = version.asset_names.size();
    for (std::size_t k = 1; k <= t; ++k) {
        // Reports each 25th object and the last one. With 40 objects that is 25 and 40; with 25 it
        // is a single event, since both conditions meet in one test; with none the loop sends
        // nothing.
        if (k % 25 == 0 || k == t) events.push_back(event(session, "assets", k, t, version.asset_names[k - 1]));
    }
    events.push_back(event(session, "assets", t, t, "Assets ready"));
    return events;
}

std::set<std::string> files_under(const fs::path& folder) {
    std::set<std::string> names;
    // The directory iterator throws on a missing folder, so such a folder is answered as an empty
    // set. Subfolders are left out of the names.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

struct VanillaInstallTest : ::testing::Test {
    FakeServer server;  // first: outlives every client
    FakeGameService game{server};
    testing::TempDir temp;
    fs::path data = temp.path() / "Tarnwick Launcher";
    fs::path cache = data / "minecraft-cache";
    // Derived from `data`, which is derived from `temp`, and `game` is bound to `server`.
    // Reordering these members would initialise one from another that does not exist yet.
    Settings settings = game.settings(data);
    EventLog log;
    VanillaInstallOptions options{OsName::linux};
    // Read anew at each `install`, so a test may change it, like `settings`, before a call.
    std::chrono::milliseconds deadline = std::chrono::seconds(10);

    Result<LaunchPlan> install(std::string_view version, std::string_view session = "session-1") {
        // A fresh client for each call lets changed settings take effect and keeps connections of
        // an earlier run out of the next.
        auto client = net::build_install_http_client(settings, deadline);
        if (!client) return fail(client.error());
        return ensure_vanilla_installed(*client, settings, version, log.progress(session), options);
    }

    // Replaces the served description of a version with a changed copy.
    void serve_changed_description(const FakeVersion& version, const std::function<void(nlohmann::json&)>& change) {
        // Starts from the description as registered, so changes from several calls do not pile up.
        // A failed `ASSERT_TRUE` leaves just this helper, not the calling test. The manifest is
        // not published again.
        auto description = json::parse_json_value(version.description);
        ASSERT_TRUE(description);
        change(*description);
        server.route("GET", version.description_path, FakeReply::json(json::to_json_compact(*description)));
    }
};

TEST_F(VanillaInstallTest, ModernVersionInstallsWithTheExactEventSequence) {
    const auto& version = game.add_version({.id = "1.20.1"});
    auto plan = install("1.20.1");
    ASSERT_TRUE(plan) << plan.error();

    EXPECT_EQ(log.payloads, expected_events("session-1", version));
    EXPECT_EQ(plan->version_id, "1.20.1");
    EXPECT_EQ(plan->version_json.id, "1.20.1");
    EXPECT_TRUE(plan->version_json.arguments);
    EXPECT_EQ(plan->version_json.java_version->major_version, 17u);
    const auto version_dir = cache / "versions" / "1.20.1";
    EXPECT_EQ(plan->client_jar, version_dir / "1.20.1.jar");
    EXPECT_EQ(plan->natives_dir, version_dir / "natives");
    EXPECT_EQ(plan->assets_dir, cache / "assets");
    // This version's natives-linux jars are ordinary class path entries. There is nothing to
    // extract, so the natives folder is created but stays empty.
    EXPECT_TRUE(plan->native_jars.empty());
    EXPECT_TRUE(plan->extra_jvm_args.empty());
    EXPECT_TRUE(plan->extra_game_args.empty());
    EXPECT_FALSE(plan->main_class_override);

    // Class path: the Linux libraries in description order (natives-linux jars included), then the client.
    std::vector<fs::path> classpath;
    for (const auto& path : version.linux_libraries) classpath.push_back(cache / "libraries" / path);
    classpath.push_back(plan->client_jar);
    // The comparison includes the order: libraries as the description lists them, with the client
    // jar last.
    EXPECT_EQ(plan->classpath, classpath);
    for (const auto& path : classpath) EXPECT_TRUE(fs::is_regular_file(path)) << path;

    EXPECT_EQ(testing::read_file(version_dir / "1.20.1.json"), version.description);
    EXPECT_EQ(sha1_hex(testing::read_file(plan->client_jar)), version.client_sha1);
    EXPECT_TRUE(fs::is_directory(plan->natives_dir));
    EXPECT_TRUE(fs::is_empty(plan->natives_dir));
    EXPECT_TRUE(fs::is_regular_file(cache / "assets" / "indexes" / "5.json"));
    // Object files are counted against the object addresses, so a stray or missing file shows up
    // even though the single names are not compared.
    EXPECT_EQ(files_under(cache / "assets" / "objects").size(), version.asset_paths.size());
    // Nothing for other systems was fetched.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path.find("natives-windows"), std::string::npos) << request.path;
        EXPECT_EQ(request.path.find("natives-macos"), std::string::npos) << request.path;
    }
}

TEST_F(VanillaInstallTest, LegacyVersionInstallsAndExtractsItsNatives) {
    const auto& version = game.add_version({.id = "1.8.9", .legacy = true, .asset_objects = 25});
    auto plan = install("1.8.9");
    ASSERT_TRUE(plan) << plan.error();

    EXPECT_EQ(log.payloads, expected_events("session-1", version));
    EXPECT_TRUE(plan->version_json.minecraft_arguments);
    EXPECT_FALSE(plan->version_json.arguments);

    std::vector<fs::path> classpath, native_jars;
    // Splits the libraries by the flag at the same index. A native jar goes into `native_jars`
    // alone and must not appear on the class path as well.
    for (std::size_t i = 0; i < version.linux_libraries.size(); ++i) {
        (version.linux_library_is_native[i] ? native_jars : classpath)
            .push_back(cache / "libraries" / version.linux_libraries[i]);
    }
    classpath.push_back(plan->client_jar);
    ASSERT_EQ(native_jars.size(), 2u);
    EXPECT_EQ(plan->native_jars, native_jars);
    EXPECT_EQ(plan->classpath, classpath);

    const std::set<std::string> natives(version.linux_native_files.begin(), version.linux_native_files.end());
    EXPECT_EQ(files_under(plan->natives_dir), natives);
    // The virtual index is stored under the description's `assets` name.
    EXPECT_TRUE(fs::is_regular_file(cache / "assets" / "indexes" / "legacy.json"));
    // 25 objects: one event for the 25th (the last), then "Assets ready".
    EXPECT_EQ(log.payloads[log.payloads.size() - 2], event("session-1", "assets", 25, 25, version.asset_names[24]));
}

TEST_F(VanillaInstallTest, WarmRunFetchesOnlyTheManifest) {
    const auto& version = game.add_version({.id = "1.8.9", .legacy = true});
    ASSERT_TRUE(install("1.8.9"));
    // Changes an extracted file rather than the jar it came from. The jar still matches its
    // digest, so the second run can restore the file without a download.
    testing::write_file(cache / "versions" / "1.8.9" / "natives" / "liblwjgl64.so", "changed since");
    log.payloads.clear();

    auto warm = install("1.8.9", "session-2");
    ASSERT_TRUE(warm) << warm.error();
    EXPECT_EQ(log.payloads, expected_events("session-2", version));
    // The manifest is requested once per run; the other counts stay at one, which proves that the
    // second run used the cache for them.
    EXPECT_EQ(server.hits(FakeGameService::kManifestPath), 2u);
    EXPECT_EQ(server.hits(version.description_path), 1u);
    EXPECT_EQ(server.hits(version.client_path), 1u);
    EXPECT_EQ(server.hits(version.asset_index_path), 1u);
    for (const auto& path : version.library_paths) EXPECT_EQ(server.hits(path), 1u) << path;
    for (const auto& path : version.asset_paths) EXPECT_EQ(server.hits(path), 1u) << path;
    // Natives are extracted again on every launch.
    EXPECT_NE(testing::read_file(cache / "versions" / "1.8.9" / "natives" / "liblwjgl64.so"), "changed since");
}

TEST_F(VanillaInstallTest, DamagedCachedFilesAreHandledByTheirRules) {
    const auto& version = game.add_version({.id = "1.20.1"});
    ASSERT_TRUE(install("1.20.1"));
    // A library with a digest is checked and fetched again; an asset object only by presence.
    const auto library = cache / "libraries" / version.linux_libraries[0];
    testing::write_file(library, "damaged");
    // Turns a server path into a cache path: `/resources/ab/abcd` becomes `ab/abcd` below the
    // objects folder.
    const auto object = cache / "assets" / "objects" /
                        fs::path(version.asset_paths[0]).lexically_relative("/resources");
    testing::write_file(object, "damaged");
    ASSERT_TRUE(install("1.20.1"));
    EXPECT_EQ(server.hits(version.library_paths[0]), 2u);
    EXPECT_NE(testing::read_file(library), "damaged");
    EXPECT_EQ(testing::read_file(object), "damaged");
    EXPECT_EQ(server.hits(version.asset_paths[0]), 1u);
}

TEST_F(VanillaInstallTest, ShaMismatchFailsAndLeavesNoFile) {
    const auto& version = game.add_version({.id = "1.20.1"});
    // Replaces the route that `add_version` set up, so this must come after it. The registered
    // sha1 stays that of the real client.
    server.route("GET", version.client_path, FakeReply::text("not the client"));
    auto plan = install("1.20.1");
    ASSERT_FALSE(plan);
    const auto jar = cache / "versions" / "1.20.1" / "1.20.1.jar";
    EXPECT_EQ(plan.error(), fmt::format("sha1 mismatch for {}: expected {} got {}", jar.string(), version.client_sha1,
                                        sha1_hex("not the client")));
    EXPECT_FALSE(fs::exists(jar));
    EXPECT_EQ(files_under(jar.parent_path()), (std::set<std::string>{"1.20.1.json"}));
    // The last event is the start of the client phase. `Client cached` is sent only after the
    // digest has matched.
    EXPECT_EQ(log.payloads.back(), event("session-1", "client", 0, 1, "Downloading Minecraft client"));
}

TEST_F(VanillaInstallTest, AnAnswerPastTheDeclaredSizeIsCutOffAndLeavesNoFile) {
    // The description declares the client's real size; the answer goes on for megabytes more.
    const std::size_t declared = 64 * 1024;
    const auto& version = game.add_version({.id = "1.20.1", .client_size = declared});
    // The body is 65,536 plus 3,145,728 bytes, and its sha1 is wrong too. The expected error
    // speaks of the size, so the transfer has to stop before a digest is compared.
    server.route("GET", version.client_path, FakeReply::text(testing::fake_bytes(declared + (3 << 20), 9)));
    auto plan = install("1.20.1");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), fmt::format("download body {}: the body is larger than its declared {} bytes",
                                        server.url(version.client_path), declared));
    const auto jar = cache / "versions" / "1.20.1" / "1.20.1.jar";
    EXPECT_EQ(files_under(jar.parent_path()), (std::set<std::string>{"1.20.1.json"}));
}

TEST_F(VanillaInstallTest, MissingLibraryFailsWithTheStatusText) {
    const auto& version = game.add_version({.id = "1.20.1"});
    server.route("GET", version.library_paths[2], FakeReply::text("gone", 404));
    auto plan = install("1.20.1");
    ASSERT_FALSE(plan);
    const auto url = server.url(version.library_paths[2]);
    EXPECT_EQ(plan.error(),
              fmt::format("download http {}: HTTP status client error (404 Not Found) for url ({})", url, url));
    // The first two libraries stay; the failing one was announced, nothing after it.
    EXPECT_EQ(log.payloads.back(),
              event("session-1", "libraries", 2, version.linux_libraries.size(), version.linux_libraries[2]));
    EXPECT_TRUE(fs::exists(cache / "libraries" / version.linux_libraries[1]));
    EXPECT_FALSE(fs::exists(cache / "libraries" / version.linux_libraries[2]));
}

TEST_F(VanillaInstallTest, AFailureIsAnsweredWhileTransfersAheadStall) {
    // Long past the patience below: only an installation that ends its transfers answers in time.
    deadline = std::chrono::seconds(120);
    const auto& version = game.add_version({.id = "1.20.1", .asset_objects = 40});
    const auto gate = std::make_shared<testing::FakeGate>();
    FakeReply held = FakeReply::text("never sent");
    held.gate = gate;
    // Every object request is held by the same gate, so no object can finish until the test opens
    // it.
    for (const auto& path : version.asset_paths) server.route("GET", path, held);
    const auto asset_requests = [&] {
        std::size_t seen = 0;
        for (const auto& path : version.asset_paths) seen += server.hits(path);
        return seen;
    };
    // The library fails once objects fetched ahead of it are held at the server.
    server.route("GET", version.library_paths[2], [&](const httplib::Request&, httplib::Response& response) {
        // Delays the 404 until at least one object request has arrived, polling every 5
        // milliseconds. Otherwise the library could fail before anything was fetched ahead, and
        // the test would prove nothing. The loop also ends when `wait` returns false.
        while (asset_requests() == 0 && server.wait(std::chrono::milliseconds(5))) {
        }
        response.status = 404;
        response.set_content("gone", "text/plain");
    });

    auto answer = std::async(std::launch::async, [&] { return install("1.20.1"); });
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Read before the gate is opened, to show that the answer came while the objects were still
    // held.
    const bool held_when_answered = !gate->is_open();
    // Has to come before the first `ASSERT`. A failed assertion leaves the function, and the
    // destructor of a future from `std::async` waits for its thread, which could still be stuck on
    // held replies.
    gate->open();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(held_when_answered);
    EXPECT_GT(asset_requests(), 0u);
    const auto plan = answer.get();
    ASSERT_FALSE(plan);
    const auto url = server.url(version.library_paths[2]);
    EXPECT_EQ(plan.error(),
              fmt::format("download http {}: HTTP status client error (404 Not Found) for url ({})", url, url));
    // What was fetched ahead is thrown away, not left half-written.
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

TEST_F(VanillaInstallTest, ManyObjectsReportAndFailAsOneByOne) {
    // More objects than are ever queued at once; two fail, and the first in the index is reported.
    const auto& version = game.add_version({.id = "1.20.1", .asset_objects = 700, .asset_size = 64});
    // The later object gets its failing route as well, so it may fail first when transfers run
    // side by side. The error must still name index 530, the earlier one.
    server.route("GET", version.asset_paths[640], FakeReply::text("gone", 404));
    server.route("GET", version.asset_paths[530], FakeReply::text("gone", 404));
    auto failed = install("1.20.1");
    ASSERT_FALSE(failed);
    const auto url = server.url(version.asset_paths[530]);
    EXPECT_EQ(failed.error(),
              fmt::format("download http {}: HTTP status client error (404 Not Found) for url ({})", url, url));
    // Every event up to the 525th object, as a one-by-one installation sends them.
    auto expected = expected_events("session-1", version);
    // Index 530 is the 531st object, so the last report due before it is the one for 525, which is
    // 21 times 25; the next would be 550. Everything after that event is cut off, and the log must
    // match what remains.
    const auto last = std::find(expected.begin(), expected.end(),
                                event("session-1", "assets", 525, 700, version.asset_names[524]));
    ASSERT_NE(last, expected.end());
    expected.erase(last + 1, expected.end());
    EXPECT_EQ(log.payloads, expected);
}

TEST_F(VanillaInstallTest, WarmRunFetchesExactlyTheMissingObjects) {
    const auto& version = game.add_version({.id = "1.20.1", .asset_objects = 700, .asset_size = 64});
    ASSERT_TRUE(install("1.20.1"));
    const auto object_file = [&](std::size_t i) {
        return cache / "assets" / "objects" / fs::path(version.asset_paths[i]).lexically_relative("/resources");
    };
    // Three objects gone, one replaced by a link to nothing (something is there: it stays).
    for (const std::size_t i : {0u, 351u, 699u}) fs::remove(object_file(i));
    fs::remove(object_file(400));
    // The link's target does not exist, so a check that follows links would call the object
    // missing and fetch it. The expected count of one hit shows that the link itself counts as
    // present.
    fs::create_symlink("nowhere", object_file(400));
    // A prefix folder that is gone altogether is made again.
    const auto folder_gone = object_file(200).parent_path();
    // Collects every index that needs a second request. Objects with the same first two hash
    // characters share a folder, so removing the folder of object 200 may take others along, and
    // the loop below finds them. Object 400 must not be among them, or its link would be deleted
    // too.
    std::set<std::size_t> removed = {0, 351, 699};
    for (std::size_t i = 0; i < version.asset_paths.size(); ++i) {
        if (object_file(i).parent_path() == folder_gone) removed.insert(i);
    }
    fs::remove_all(folder_gone);
    log.payloads.clear();

    auto warm = install("1.20.1", "session-2");
    ASSERT_TRUE(warm) << warm.error();
    EXPECT_EQ(log.payloads, expected_events("session-2", version));
    for (std::size_t i = 0; i < version.asset_paths.size(); ++i) {
        // Two hits mean fetched in both runs, one hit means found in the cache. Checking each
        // index catches both a missed object and a needless download.
        EXPECT_EQ(server.hits(version.asset_paths[i]), removed.contains(i) ? 2u : 1u) << i;
    }
    EXPECT_TRUE(fs::is_symlink(object_file(400)));
    EXPECT_TRUE(fs::is_regular_file(object_file(200)));
}

TEST_F(VanillaInstallTest, ManifestFailures) {
    game.add_version({.id = "1.20.1"});
    struct Case {
        std::string version;
        std::optional<FakeReply> manifest;
        std::string error;
    };
    const auto manifest_url = server.url(FakeGameService::kManifestPath);
    // The rows without a manifest rely on the one served at the start, so they come first: a
    // replaced route stays in place for later rows. The trailing space in `1.20.1 ` is kept in the
    // message, hence the two spaces. The last manifest has an entry without `sha1`, and the
    // message does not name the field.
    const std::vector<Case> cases = {
        {"1.20.1 ", std::nullopt, "Minecraft version 1.20.1  not found in Mojang manifest"},
        {"", std::nullopt, "Minecraft version  not found in Mojang manifest"},
        {"1.20.1", FakeReply::text("down", 503),
         fmt::format("version manifest http: HTTP status server error (503 Service Unavailable) for url ({})",
                     manifest_url)},
        {"1.20.1",
         FakeReply::json(
             R"({"latest": {"release": "a", "snapshot": "b"}, "versions": [{"id": "1.20.1", "type": "release", "url": "u"}]})"),
         "parse version manifest: error decoding response body"},
    };
    for (const auto& c : cases) {
        if (c.manifest) server.route("GET", FakeGameService::kManifestPath, *c.manifest);
        auto plan = install(c.version);
        ASSERT_FALSE(plan) << c.version;
        EXPECT_EQ(plan.error(), c.error);
        // The manifest is read before anything is written, so in these cases the cache folder must
        // not even be created.
        EXPECT_FALSE(fs::exists(cache)) << c.error;
    }
}

TEST_F(VanillaInstallTest, UnreachableManifestFailsEvenWithAWarmCache) {
    game.add_version({.id = "1.20.1"});
    ASSERT_TRUE(install("1.20.1"));
    // Points the next client at a port where no server is expected to listen. The manifest is
    // requested on each run, so the complete cache from the first run does not help.
    settings.gameMetaBase = "http://127.0.0.1:1";
    auto plan = install("1.20.1");
    ASSERT_FALSE(plan);
    EXPECT_EQ(
        plan.error(),
        "version manifest request: error sending request for url (http://127.0.0.1:1/mc/game/version_manifest_v2.json)");
}

TEST_F(VanillaInstallTest, ACachedDescriptionThatMissesItsSha1IsFetchedAgain) {
    const auto& version = game.add_version({.id = "1.20.1"});
    const auto cached = cache / "versions" / "1.20.1" / "1.20.1.json";
    fs::create_directories(cached.parent_path());
    // One bad answer stored earlier does not stay in use: the manifest's sha1 gives it away.
    testing::write_file(cached, "{\"id\": ");
    ASSERT_TRUE(install("1.20.1"));
    // One hit in all: the truncated file is replaced by a single download, and the run after it
    // reuses the stored text.
    EXPECT_EQ(server.hits(version.description_path), 1u);
    EXPECT_EQ(testing::read_file(cached), version.description);
    // Once whole it is reused as it is.
    ASSERT_TRUE(install("1.20.1"));
    EXPECT_EQ(server.hits(version.description_path), 1u);
}

TEST_F(VanillaInstallTest, CachedDescriptionIsNeverFetchedAgain) {
    // Without a sha1 in the manifest the cached description is all there is to go by.
    const auto& version = game.add_version({.id = "1.20.1", .sha1_in_manifest = false});
    const auto cached = cache / "versions" / "1.20.1" / "1.20.1.json";
    fs::create_directories(cached.parent_path());

    // The text is seven characters long and breaks off where a value should follow, which gives
    // the column 7 in the message.
    testing::write_file(cached, "{\"id\": ");
    auto damaged = install("1.20.1");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(), "version json parse: EOF while parsing a value at line 1 column 7");

    // The byte 0xFF cannot occur in UTF-8. This is detected when the file is read, so the message
    // is about reading, not about JSON.
    testing::write_file(cached, "{\"id\": \"\xff\"}");
    auto not_text = install("1.20.1");
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error(), "read cached version json: stream did not contain valid UTF-8");
    // Neither bad file led to a request: the cached description was used and rejected where it
    // stood.
    EXPECT_EQ(server.hits(version.description_path), 0u);
}

TEST_F(VanillaInstallTest, PlantedCachedFilesAnswerAtOnce) {
    // A FIFO or a link to /dev/zero where the cache keeps a file: a cached description is refused,
    // a library (checked by its digest) is fetched again in its place.
    const auto& version = game.add_version({.id = "1.20.1"});
    ASSERT_TRUE(install("1.20.1"));
    const auto description = cache / "versions" / "1.20.1" / "1.20.1.json";
    const auto library = cache / "libraries" / version.linux_libraries[0];
    const auto library_bytes = testing::read_file(library);
    const auto plant = [](const fs::path& where, bool fifo) {
        // The old entry has to go first, since `mkfifo` and `create_symlink` both fail when the
        // name is taken.
        fs::remove(where);
        if (fifo) {
            ASSERT_EQ(::mkfifo(where.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", where);
        }
    };
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        const auto description_text = testing::read_file(description);
        plant(description, fifo);
        // Opening a FIFO for reading waits for a writer, and `/dev/zero` has no end, so a plain
        // read would hang or run on. The outer optional tells whether the call returned in time;
        // the inner result is the installation's own.
        auto refused = testing::finishes_within(std::chrono::seconds(30), [this] { return install("1.20.1"); });
        ASSERT_TRUE(refused.has_value()) << "the install blocked";
        ASSERT_FALSE(refused->has_value());
        EXPECT_EQ(refused->error(), "read cached version json: not a regular file");
        // Removed before writing, because `write_file` on the planted name would write into the
        // FIFO or through the link instead of restoring the file.
        fs::remove(description);
        testing::write_file(description, description_text);

        plant(library, fifo);
        auto replaced = testing::finishes_within(std::chrono::seconds(30), [this] { return install("1.20.1"); });
        ASSERT_TRUE(replaced.has_value()) << "the install blocked";
        ASSERT_TRUE(replaced->has_value()) << replaced->error();
        // `symlink_status` looks at the entry itself, so a link left in place fails here whatever
        // it leads to.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(library)));
        EXPECT_EQ(testing::read_file(library), library_bytes);
    }
}

TEST_F(VanillaInstallTest, FetchedDescriptionIsStoredAsText) {
    const auto& version = game.add_version({.id = "1.20.1"});
    auto text = version.description;
    // Inserts a broken string and a new key in front of the first `"release"`, which then becomes
    // the value of `extra`. The text is still well-formed JSON apart from the two bytes 0xFF and
    // 0xFE.
    text.insert(text.find("\"release\""), "\"rel\xff\xfe\", \"extra\": ");
    server.route("GET", version.description_path, FakeReply::json(text));
    ASSERT_TRUE(install("1.20.1"));
    const auto stored = testing::read_file(cache / "versions" / "1.20.1" / "1.20.1.json");
    // Each bad byte is stored as U+FFFD, the bytes EF BF BD, so two of them appear in a row.
    EXPECT_NE(stored.find("\"rel\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
}

TEST_F(VanillaInstallTest, RefusesPathsAndAddressesThatLeaveTheCache) {
    const auto& version = game.add_version({.id = "1.20.1"});
    struct Case {
        std::function<void(nlohmann::json&)> change;
        std::string error;
    };
    // Backslashes count as separators here too. Without a `path`, the location comes from the
    // library's name: `/etc:passwd:1` gives `/etc/passwd/1/passwd-1.jar`, which starts at a root.
    // The asset index name is judged with `.json` already attached, as the last message shows.
    const std::vector<Case> cases = {
        {[](nlohmann::json& d) { d["libraries"][0]["downloads"]["artifact"]["path"] = "../../../escape.jar"; },
         "refused library path \"../../../escape.jar\": it leads out of its folder"},
        {[](nlohmann::json& d) { d["libraries"][0]["downloads"]["artifact"]["path"] = "..\\..\\escape.jar"; },
         "refused library path \"..\\..\\escape.jar\": it leads out of its folder"},
        {[](nlohmann::json& d) {
             d["libraries"][0]["downloads"]["artifact"].erase("path");
             d["libraries"][0]["name"] = "/etc:passwd:1";
         },
         "refused library path \"/etc/passwd/1/passwd-1.jar\": it starts at a root"},
        {[](nlohmann::json& d) { d["libraries"][0]["downloads"]["artifact"]["url"] = "file:///etc/passwd"; },
         "library: refused address file:///etc/passwd: only http and https are fetched"},
        {[](nlohmann::json& d) { d["downloads"]["client"]["url"] = "FILE:///etc/passwd"; },
         "client: refused address FILE:///etc/passwd: only http and https are fetched"},
        {[](nlohmann::json& d) { d["assets"] = "../../indexes/x"; },
         "refused asset index name \"../../indexes/x.json\": it leads out of its folder"},
    };
    const auto description = cache / "versions" / "1.20.1" / "1.20.1.json";
    for (const auto& c : cases) {
        serve_changed_description(version, c.change);
        std::error_code ignored;
        // Makes each pass fetch the changed description instead of meeting the one stored by the
        // pass before. The error code keeps a missing file from throwing.
        fs::remove(description, ignored);
        auto plan = install("1.20.1");
        ASSERT_FALSE(plan) << c.error;
        EXPECT_EQ(plan.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(temp.path() / "escape.jar"));
    EXPECT_FALSE(fs::exists(cache / "escape.jar"));
}

TEST_F(VanillaInstallTest, RefusesBadVersionIdsAndAssetHashes) {
    const auto& version = game.add_version({.id = "1.20.1"});
    // A manifest listing an id that would leave the versions folder.
    server.route("GET", FakeGameService::kManifestPath,
                 FakeReply::json(fmt::format(R"({{"latest": {{"release": "x", "snapshot": "x"}}, "versions": [
                     {{"id": "../../outside", "type": "release", "url": "{}", "sha1": "0"}}]}})",
                                             server.url(version.description_path))));
    // The id is listed in the manifest, so the lookup succeeds and the refusal comes from the path
    // check.
    auto plan = install("../../outside");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "refused version id \"../../outside\": it leads out of its folder");
    // Puts the regular manifest back, which the passes below need to find `1.20.1`.
    game.publish_manifest();

    // The first two characters of a hash name its folder. `a` is too short for that.
    // `../../../escape` gives the folder `..`, which is refused on its own. `ab/../../../escape`
    // gives the acceptable `ab`, so it is the whole hash that is refused.
    for (const auto& [hash, error] : std::vector<std::pair<std::string, std::string>>{
             {"a", "asset minecraft/x has no usable hash \"a\""},
             {"../../../escape", "refused asset hash \"..\": it leads out of its folder"},
             {"ab/../../../escape", "refused asset hash \"ab/../../../escape\": it leads out of its folder"}}) {
        const auto index = fmt::format(R"({{"objects": {{"minecraft/x": {{"hash": "{}", "size": 1}}}}}})", hash);
        server.route("GET", "/index/bad.json", FakeReply::json(index));
        serve_changed_description(version, [&](nlohmann::json& d) {
            d["assetIndex"]["url"] = server.url("/index/bad.json");
            // The digest matches the replaced index, so the index itself is accepted and the
            // failure must come from the hash inside it.
            d["assetIndex"]["sha1"] = sha1_hex(index);
        });
        std::error_code ignored;
        fs::remove(cache / "versions" / "1.20.1" / "1.20.1.json", ignored);
        fs::remove(cache / "assets" / "indexes" / "5.json", ignored);
        auto bad = install("1.20.1");
        ASSERT_FALSE(bad) << hash;
        EXPECT_EQ(bad.error(), error);
    }
}

TEST_F(VanillaInstallTest, ObjectSharedByTwoNamesIsFetchedOnce) {
    const auto& version = game.add_version({.id = "1.20.1"});
    const auto hash = fs::path(version.asset_paths[0]).filename().string();
    const auto index = fmt::format(R"({{"objects": {{"a/one": {{"hash": "{0}", "size": 1}},
                                                     "b/two": {{"hash": "{0}", "size": 1}}}}}})",
                                   hash);
    server.route("GET", "/index/shared.json", FakeReply::json(index));
    serve_changed_description(version, [&](nlohmann::json& d) {
        d["assetIndex"]["url"] = server.url("/index/shared.json");
        d["assetIndex"]["sha1"] = sha1_hex(index);
    });
    ASSERT_TRUE(install("1.20.1"));
    EXPECT_EQ(server.hits(version.asset_paths[0]), 1u);
    // The total counts names, not files: two entries share one object, yet the progress ends at 2
    // of 2.
    EXPECT_EQ(log.payloads.back(), event("session-1", "assets", 2, 2, "Assets ready"));
}

// A folder holds both objects whose hash is its file name and objects whose hash needs a checked
// path; whichever comes first in the index, both are found in it and only the missing one is fetched.
TEST_F(VanillaInstallTest, PlainAndOtherHashesShareTheirPrefixFolder) {
    const auto& version = game.add_version({.id = "1.20.1"});
    const auto plain = fs::path(version.asset_paths[0]).filename().string();
    const auto odd = plain.substr(0, 2) + "-odd";
    // Swapping the names reverses their alphabetical order, while the JSON text lists the plain
    // entry first in both passes.
    for (const auto& [plain_name, odd_name] : {std::pair{"a/plain", "b/odd"}, std::pair{"b/plain", "a/odd"}}) {
        SCOPED_TRACE(plain_name);
        fs::remove_all(cache / "assets" / "objects");
        fs::create_directories(cache / "assets" / "objects" / plain.substr(0, 2));
        // The content does not match any digest. It survives because an object already in place is
        // accepted for being there.
        testing::write_file(cache / "assets" / "objects" / plain.substr(0, 2) / odd, "placed by hand");
        const auto index = fmt::format(
            R"({{"objects": {{"{}": {{"hash": "{}", "size": 1}}, "{}": {{"hash": "{}", "size": 1}}}}}})", plain_name,
            plain, odd_name, odd);
        server.route("GET", "/index/mixed.json", FakeReply::json(index));
        serve_changed_description(version, [&](nlohmann::json& d) {
            d["assetIndex"]["url"] = server.url("/index/mixed.json");
            d["assetIndex"]["sha1"] = sha1_hex(index);
        });
        const auto hits_before = server.hits(version.asset_paths[0]);
        ASSERT_TRUE(install("1.20.1"));
        ASSERT_TRUE(install("1.20.1"));
        // Two installations add one hit: the first fetches the plain object and the second finds
        // it. The count is relative, because hits from the previous pass remain.
        EXPECT_EQ(server.hits(version.asset_paths[0]), hits_before + 1);
        EXPECT_EQ(testing::read_file(cache / "assets" / "objects" / plain.substr(0, 2) / odd), "placed by hand");
    }
}

TEST_F(VanillaInstallTest, EmptyIndexAndEventsWithoutAssets) {
    game.add_version({.id = "1.20.1", .asset_objects = 0});
    ASSERT_TRUE(install("1.20.1"));
    ASSERT_GE(log.payloads.size(), 2u);
    EXPECT_EQ(log.payloads[log.payloads.size() - 2], event("session-1", "assets", 0, 1, "Reading asset index"));
    // An index without objects still ends the phase, with a total of zero.
    EXPECT_EQ(log.payloads.back(), event("session-1", "assets", 0, 0, "Assets ready"));
}

TEST_F(VanillaInstallTest, TwoInstallsOfTheSameVersionAtOnceBothSucceed) {
    // A client of 4 MiB and 200 objects give the two runs time to overlap in the same cache.
    const auto& version = game.add_version(
        {.id = "1.8.9", .legacy = true, .client_size = 4 * 1024 * 1024, .asset_objects = 200});
    Result<LaunchPlan> first = fail("not run"), second = fail("not run");
    {
        // Each thread writes its own result. The inner scope ends by joining both `jthread`
        // objects, so the results may be read after it without a lock.
        std::jthread a([&] { first = install("1.8.9", "a"); });
        std::jthread b([&] { second = install("1.8.9", "b"); });
    }
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(sha1_hex(testing::read_file(first->client_jar)), version.client_sha1);
    for (const auto& path : version.linux_libraries) {
        const auto file = cache / "libraries" / path;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // Whole files only: no temporary file is left anywhere, and every object has its digest.
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
    for (const auto& path : version.asset_paths) {
        const auto relative = fs::path(path).lexically_relative("/resources");
        // An object's file name is its sha1, so the name alone is enough to check that the content
        // is whole.
        EXPECT_EQ(sha1_hex(testing::read_file(cache / "assets" / "objects" / relative)), relative.filename().string());
    }
    const std::set<std::string> natives(version.linux_native_files.begin(), version.linux_native_files.end());
    EXPECT_EQ(files_under(first->natives_dir), natives);
}

}  // namespace
}  // namespace tarnwick::game
