// Forge and NeoForge launched for real: the fake installer (forge_jars.hpp) is served by the fake
// repositories, run by the launch, and the loader it installs starts the test game.
#include <signal.h>

#include <cerrno>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "launch/forge_profile.hpp"
#include "launch_fixture.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace tarnwick::testing;

// The stretch of the fake installer's output that a launch quotes: steps 6 to 15, then notes 1 to
// 10, twenty lines in all. The final note has no newline, because the text is compared as the
// exact end of console lines and error messages.
std::string installer_tail() {
    std::string tail;
    for (int i = 6; i <= 15; ++i) tail += fmt::format("installing step {}\n", i);
    for (int i = 1; i <= 10; ++i) tail += fmt::format("installer note {}{}", i, i < 10 ? "\n" : "");
    return tail;
}

// Adds the loader side to the launch fixture: instances that ask for a Forge or NeoForge version,
// the paths their installers land on, and ways to watch a launch running on another thread. The
// request and installer-run counters add up over a whole test, so after several launches an
// expected number is a total, not the share of the last launch.
struct ForgeLaunch : LaunchPipeline {
    // The base fixture is constructed before this member, so its data folder is ready when the
    // initializer runs.
    std::filesystem::path cache = data.path() / "minecraft-cache";

    // Settings for a launch that should work. A test about stops or time bounds replaces the mode
    // or the bound before it launches, and has to put them back itself if a later launch in the
    // same test must succeed.
    void SetUp() override {
        services.set_installer_mode("install");
        run_options.installer_time_bound = std::chrono::seconds(60);
    }

    std::filesystem::path forge_instance(const std::string& name, const std::string& forge) {
        // Doubled braces come out of the formatter as single ones, so version 47.2.0 gives
        // {"minecraft":"1.20.1","forge":"47.2.0"}.
        return services.make_instance(name, fmt::format(R"({{"minecraft":"1.20.1","forge":"{}"}})", forge));
    }
    std::filesystem::path neoforge_instance(const std::string& name, const std::string& neoforge) {
        return services.make_instance(name, fmt::format(R"({{"minecraft":"1.20.1","neoforge":"{}"}})", neoforge));
    }
    // Where a launch keeps the downloaded installer, for example
    // forge-1.20.1-47.2.0-installer.jar. The digest and the lock file sit beside it under the same
    // name with .sha1 or .lock appended, so tests derive those paths from this one.
    std::filesystem::path forge_jar(const std::string& forge) const {
        return cache / "forge-installers" / fmt::format("forge-1.20.1-{}-installer.jar", forge);
    }
    // Launches and waits for the game to end; the launch must succeed.
    std::vector<std::string> run_to_end(const std::string& session, const std::filesystem::path& instance) {
        auto result = launch(options(session, instance));
        // The ASSERT macros return void and cannot be used in a function with a result. A failed
        // launch is therefore recorded here and yields an empty list, which is why callers check
        // the size before they index into it.
        EXPECT_TRUE(result.has_value()) << result.error();
        if (!result) return {};
        wait_for_end(session);
        // The console readers may hand on the last lines after the exit is reported.
        wait_for_line(session, "exiting 0");
        return recorder.lines(session, "stdout");
    }
    // The pid the fake installer writes once it sleeps; 0 when the launch ended first.
    int wait_for_installer_pid(std::future<Result<LaunchResult>>& answer) const {
        const auto file = cache / "fake-installer.pid";
        // The timed wait is both the pause between two polls and the way out: once the launch has
        // an answer, no installer will write the file any more. The loop cannot tell a fresh file
        // from one left by an earlier run in the same cache, so it suits the first installer of a
        // test.
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            std::error_code error;
            // For a missing file file_size sets the error and returns the largest value, not 0, so
            // both conditions are needed. Size 0 means the file was created but the pid is not
            // written yet.
            if (std::filesystem::file_size(file, error) == 0 || error) continue;
            const auto text = read_file(file);
            if (!text.empty()) return std::stoi(text);
        }
        return 0;
    }
    std::future<Result<LaunchResult>> launch_later(const std::string& session, const std::filesystem::path& instance) {
        // Session and instance are captured by value because this function returns while the
        // launch is still running. A future from std::async waits in its destructor, so a test
        // that leaves early still blocks until the launch ends.
        return std::async(std::launch::async, [this, session, instance] { return launch(options(session, instance)); });
    }
    static std::string forge_layering(const std::string& forge) {
        return fmt::format("Layering Forge {} on top of MC 1.20.1 (installer may take ~30 s the first time){}", forge,
                           kEllipsis);
    }

    // The installer's console lines of a session, as their raw payloads.
    std::vector<std::string> tail_payloads(const std::string& session) const {
        std::vector<std::string> found;
        for (const auto& event : recorder.events()) {
            // The search text leaves out the loader's name, so it finds both "Forge installer
            // output (tail):" and the NeoForge form. A missing key counts as an empty string and
            // simply does not match.
            if (event.name == "launch:line" && event.value.value("sessionId", "") == session &&
                event.value.value("line", "").find("installer output (tail):") != std::string::npos) {
                // The unparsed payload is kept so that a test can compare the event byte for byte,
                // key order and escapes included.
                found.push_back(event.payload);
            }
        }
        return found;
    }
};

TEST_F(ForgeLaunch, AForgeVersionIsInstalledOnceAndLaunchesEveryTime) {
    const auto installer = LaunchServices::forge_installer_path("1.20.1", kForgeVersion);
    services.serve_installer(installer);
    const auto instance = forge_instance("Forge Pack", kForgeVersion);

    auto game = run_to_end("forge.1", instance);
    // The two escaped bytes are the UTF-8 form of the middle dot between loader and game version.
    EXPECT_EQ(opening("forge.1").front(), "Launching: Forge Pack (forge 47.2.0 \xC2\xB7 MC 1.20.1)");
    EXPECT_THAT(opening("forge.1"),
                Contains(fmt::format("Layering Forge 47.2.0 on top of MC 1.20.1 (installer may take ~30 s the first "
                                     "time){}",
                                     kEllipsis)));
    // Two counters follow each other: the installer's own steps out of 3, then one step for each
    // library out of 2. Each library step carries the number already finished, so the first
    // library shows 0/2 and only the closing line reaches 2/2.
    EXPECT_THAT(install_steps("modloader", "forge.1"),
                ElementsAre("0/3 Fetching Forge installer 47.2.0", "1/3 Running Forge installer (may take ~30 s)",
                            "0/2 Forge: tarnwick.test:forge-extra:1.0", "1/2 Forge: tarnwick.test:forge-boot:1.0",
                            "2/2 Forge ready"));
    // nlohmann::json sorts object keys when it dumps, so kind, line and sessionId come out in this
    // order whatever order they are written in here.
    const nlohmann::json tail = {{"kind", "system"},
                                 {"line", "Forge installer output (tail):\n" + installer_tail()},
                                 {"sessionId", "forge.1"}};
    EXPECT_THAT(tail_payloads("forge.1"), ElementsAre(tail.dump()));

    // The loader's rules were decided for this system, its placeholders filled, its libraries on
    // the class path, and its arguments reached the game.
    ASSERT_GE(game.size(), 3u);
    // The order is part of the check for these first three lines. The other lines are only
    // searched for in the next expectation, wherever they stand.
    EXPECT_THAT(std::vector(game.begin(), game.begin() + 3),
                ElementsAre("forge boot on linux", "module path ok", kForgeExtraLine));
    EXPECT_THAT(game, AllOf(Contains("arg=--launchTarget"), Contains("arg=forgeclient"), Contains("arg=--tweakClass"),
                            Contains("arg=tarnwick.Tweak"), Contains("arg=--fml.version"),
                            Contains("arg=1.20.1-forge-47.2.0"), Contains(kLibraryLine), Contains("exiting 0")));
    EXPECT_EQ(recorder.lifecycle("forge.1").back(), R"({"sessionId":"forge.1","status":"exited","code":0})");

    EXPECT_EQ(read_file(cache / "launcher_profiles.json"), R"({"profiles":{},"version":3})");
    // The digest is stored beside the jar, so a later launch can check the cached file without
    // asking the repository for it again.
    EXPECT_EQ(read_file(forge_jar(kForgeVersion).string() + ".sha1"), sha1_hex(read_file(forge_jars().installer)));
    EXPECT_EQ(server.hits(installer), 1u);
    EXPECT_EQ(server.hits(installer + ".sha1"), 1u);
    EXPECT_EQ(services.installer_runs(), 1u);

    // Installed: no installer request, no run, no output line; the same game.
    EXPECT_EQ(run_to_end("forge.2", instance), game);
    // The 0/3 step is announced even though nothing is requested; the missing 1/3 step shows that
    // the installer was skipped.
    EXPECT_THAT(install_steps("modloader", "forge.2"),
                ElementsAre("0/3 Fetching Forge installer 47.2.0", "0/2 Forge: tarnwick.test:forge-extra:1.0",
                            "1/2 Forge: tarnwick.test:forge-boot:1.0", "2/2 Forge ready"));
    EXPECT_THAT(tail_payloads("forge.2"), IsEmpty());
    EXPECT_EQ(server.hits(installer), 1u);
    EXPECT_EQ(server.hits(installer + ".sha1"), 1u);
    // This library is downloaded by the launch itself, not written by the installer. One request
    // over two launches means the second accepted the file on disk.
    EXPECT_EQ(server.hits(std::string("/forge-maven/") + kForgeExtraPath), 1u);
    EXPECT_EQ(services.installer_runs(), 1u);

    // Installed with its jar gone: the jar is fetched again, never run.
    std::filesystem::remove(forge_jar(kForgeVersion));
    run_to_end("forge.3", instance);
    EXPECT_EQ(server.hits(installer), 2u);
    EXPECT_TRUE(std::filesystem::exists(forge_jar(kForgeVersion)));
    EXPECT_EQ(services.installer_runs(), 1u);
}

TEST_F(ForgeLaunch, ANeoForgeVersionIsInstalledAndLaunches) {
    // NeoForge installers are addressed by the loader version alone, while the Forge path also
    // takes the game version.
    const auto installer = LaunchServices::neoforge_installer_path(kNeoForgeVersion);
    services.serve_installer(installer);
    auto game = run_to_end("neo.1", neoforge_instance("Neo", kNeoForgeVersion));

    EXPECT_EQ(opening("neo.1").front(), "Launching: Neo (neoforge 21.1.77 \xC2\xB7 MC 1.20.1)");
    EXPECT_THAT(opening("neo.1"), Contains(fmt::format("Layering NeoForge 21.1.77 on top of MC 1.20.1 (installer may "
                                                       "take ~30 s the first time){}",
                                                       kEllipsis)));
    EXPECT_THAT(install_steps("modloader", "neo.1"),
                ElementsAre("0/3 Fetching NeoForge installer 21.1.77",
                            "1/3 Running NeoForge installer (may take ~30 s)",
                            "0/2 NeoForge: tarnwick.test:forge-extra:1.0", "1/2 NeoForge: tarnwick.test:forge-boot:1.0",
                            "2/2 NeoForge ready"));
    EXPECT_THAT(recorder.lines("neo.1", "system"), Contains("NeoForge installer output (tail):\n" + installer_tail()));
    // Guards front() below: a failed launch returns no lines, and front() on an empty vector is
    // undefined.
    ASSERT_FALSE(game.empty());
    EXPECT_EQ(game.front(), "neoforge boot on linux");
    EXPECT_THAT(game,
                AllOf(Contains("module path ok"), Contains("arg=neoforgeclient"), Contains("arg=neoforge-21.1.77")));
    // The version folder carries no game version here, unlike Forge's 1.20.1-forge-47.2.0.
    EXPECT_TRUE(std::filesystem::exists(cache / "versions/neoforge-21.1.77/neoforge-21.1.77.json"));
    EXPECT_TRUE(std::filesystem::exists(cache / "neoforge-installers/neoforge-21.1.77-installer.jar.sha1"));
    EXPECT_EQ(server.hits(installer), 1u);
}

// Every case uses a loader version of its own. A jar, digest or installation left by one case
// would otherwise be found in the shared cache by the next and change which step fails.
TEST_F(ForgeLaunch, InstallerFailuresEndTheLaunchWithTheirTexts) {
    const auto url = [&](const std::string& path) { return server.url(path); };
    const auto not_found = [&](const std::string& path) {
        return fmt::format("HTTP status client error (404 Not Found) for url ({})", url(path));
    };
    const auto forge_path = [](const std::string& forge) {
        return LaunchServices::forge_installer_path("1.20.1", forge);
    };
    const auto neo_path = [](const std::string& neoforge) { return LaunchServices::neoforge_installer_path(neoforge); };
    const std::string impostor = "not the installer";

    struct Case {
        std::string pack_meta, mode, error;
        bool installer_succeeded = false;  // its tail reaches the console
    };
    services.serve_installer(forge_path("47.1.1"));
    services.serve_installer(neo_path("21.0.1"));
    services.serve_installer(forge_path("47.1.2"));
    // The checksum served is that of the real installer while the body is different, so the
    // digests disagree although both requests succeed.
    services.serve_installer(forge_path("47.1.3"), impostor, sha1_hex(read_file(forge_jars().installer)));
    // No body is given for the next two, so the jar itself is good and only the text of the
    // checksum file is at fault: once it is no digest, once it is empty.
    services.serve_installer(forge_path("47.1.4"), std::nullopt, "not a digest");
    services.serve_installer(neo_path("21.0.4"), std::nullopt, "");
    services.serve_installer(forge_path("47.1.5"));
    // Replaces only the jar's reply and must follow serve_installer, which sets up the checksum as
    // well. The checksum request then succeeds and the 404 comes from the jar.
    server.route("GET", forge_path("47.1.5"), FakeReply::text("gone", 404));
    // Versions 47.0.0 and 21.0.0 are never served. Their error names the .sha1 address, which
    // shows that the checksum is asked for before the jar. A failing installer's output becomes
    // part of the error, while in "nowrite" it ends normally without leaving a profile: its output
    // goes to the console and the launch fails one step later, on reading the profile.
    const std::vector<Case> cases{
        {R"("forge":"47.1.1")", "fail", "forge install: forge installer exited with Some(1): " + installer_tail()},
        {R"("neoforge":"21.0.1")", "fail",
         "neoforge install: forge installer exited with Some(1): " + installer_tail()},
        {R"("forge":"47.1.2")", "nowrite", "forge install: read forge profile: No such file or directory", true},
        {R"("forge":"47.0.0")", "install",
         "forge install: forge installer download: forge installer checksum http: " +
             not_found(forge_path("47.0.0") + ".sha1")},
        {R"("neoforge":"21.0.0")", "install",
         "neoforge install: neoforge installer checksum http: " + not_found(neo_path("21.0.0") + ".sha1")},
        {R"("forge":"47.1.3")", "install",
         fmt::format("forge install: forge installer download: sha1 mismatch for {}: expected {} got {}",
                     forge_jar("47.1.3").string(), sha1_hex(read_file(forge_jars().installer)), sha1_hex(impostor))},
        {R"("forge":"47.1.4")", "install",
         fmt::format("forge install: forge installer download: forge installer checksum: {}.sha1 holds no SHA-1 digest",
                     url(forge_path("47.1.4")))},
        {R"("neoforge":"21.0.4")", "install",
         fmt::format("neoforge install: neoforge installer checksum: {}.sha1 holds no SHA-1 digest",
                     url(neo_path("21.0.4")))},
        {R"("forge":"47.1.5")", "install",
         "forge install: forge installer download: forge installer http: " + not_found(forge_path("47.1.5"))},
    };
    for (const auto& c : cases) {
        services.set_installer_mode(c.mode);
        // A session name for each case keeps the recorder's events apart, so the counts below
        // belong to this case alone.
        const auto session = "failing." + c.pack_meta;
        // The pieces join to a whole object, such as {"minecraft":"1.20.1","forge":"47.1.1"}.
        auto result = launch(
            options(session, services.make_instance("failing", R"({"minecraft":"1.20.1",)" + c.pack_meta + "}")));
        ASSERT_FALSE(result.has_value()) << c.pack_meta;
        EXPECT_EQ(result.error(), c.error) << c.pack_meta;
        EXPECT_EQ(tail_payloads(session).size(), c.installer_succeeded ? 1u : 0u) << c.pack_meta;
        // A launch that fails before the game starts reports through its result only; no lifecycle
        // event is sent for it.
        EXPECT_THAT(recorder.lifecycle(session), IsEmpty()) << c.pack_meta;
    }
    // Nothing that failed its digest was put in place as an installer.
    EXPECT_FALSE(std::filesystem::exists(forge_jar("47.1.3")));
    // Here the checksum could not be used at all, so no jar may appear either.
    EXPECT_FALSE(std::filesystem::exists(forge_jar("47.1.4")));
    EXPECT_THAT(running_sessions(), IsEmpty());
}

TEST_F(ForgeLaunch, AnInstallerPastItsBoundIsStoppedAndTheLockFreed) {
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", "47.1.6"));
    services.set_installer_mode("hang");
    // Short enough to keep the test quick, yet the fake installer must have time to start and
    // write its pid, which is read below.
    run_options.installer_time_bound = std::chrono::seconds(6);
    const auto instance = forge_instance("hang", "47.1.6");
    auto result = launch(options("hang.1", instance));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "forge install: " + std::string(kInstallerTimedOut));
    // Killed and reaped before the text came back: its pid names no process any more.
    const auto pid = std::stoi(read_file(cache / "fake-installer.pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed but unreaped
    // child would still count as existing, so ESRCH proves the reaping too. errno is read straight
    // after, before another call can change it.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // The lock is free: the next launch of the version installs it with the cached jar. It gets
    // the usual bound back: a loaded machine may need more than the hang's few seconds to install.
    services.set_installer_mode("install");
    run_options.installer_time_bound = std::chrono::seconds(60);
    EXPECT_THAT(run_to_end("hang.2", instance), Contains("module path ok"));
    // The total over both launches: the jar fetched before the hang passed its check again and was
    // not requested a second time.
    EXPECT_EQ(server.hits(LaunchServices::forge_installer_path("1.20.1", "47.1.6")), 1u);
    // The run that hung and the one that installed.
    EXPECT_EQ(services.installer_runs(), 2u);
}

TEST_F(ForgeLaunch, AStopWhileTheInstallerIsFetchedEndsTheLaunchWithoutRunningIt) {
    const auto installer = LaunchServices::forge_installer_path("1.20.1", "47.1.7");
    services.serve_installer(installer);
    const auto gate = std::make_shared<FakeGate>();
    FakeReply held = FakeReply::text(read_file(forge_jars().installer));
    held.gate = gate;
    // Put in after serve_installer to replace its jar reply. The checksum is still answered at
    // once, so the launch gets as far as the jar and waits there for the gate.
    server.route("GET", installer, held);
    // With a deadline this long, an answer within the 30 seconds allowed below can only come from
    // the stop.
    run_options.request_deadline = std::chrono::seconds(120);  // far past the patience below
    const auto instance = forge_instance("stopped", "47.1.7");

    auto answer = std::async(std::launch::async, [&] { return launch(options("stopped.1", instance)); });
    // Declared after the future, so it is destroyed first. If an assertion leaves the test early,
    // the gate opens before the future's destructor waits for the launch; in the other order a
    // launch that ignored the stop would wait on the closed gate.
    const OpenGateAtEnd open_at_end{gate};
    // Waits until the jar request has arrived, so the stop hits a transfer in progress. The second
    // condition ends the loop if the launch fails before it asks.
    while (server.hits(installer) == 0 && answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    ASSERT_TRUE(kill_instance("stopped.1").has_value());
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Still closed, so the launch ended without the held reply being released.
    EXPECT_FALSE(gate->is_open());
    EXPECT_EQ(answer.get().error(), "launch stopped before the game started");
    EXPECT_EQ(services.installer_runs(), 0u);
    EXPECT_FALSE(std::filesystem::exists(forge_jar("47.1.7")));
    EXPECT_THAT(recorder.lifecycle("stopped.1"), IsEmpty());
}

TEST_F(ForgeLaunch, AStopEndsTheChecksumRequestWhereItStands) {
    const auto installer = LaunchServices::forge_installer_path("1.20.1", "47.1.8");
    services.serve_installer(installer);
    // The fixture's helper holds the checksum reply and stops the launch. As the checksum comes
    // before the jar, the jar's address must see no request at all.
    expect_a_stop_to_end_the_held_request(installer + ".sha1", "checksum.1", forge_instance("checksum", "47.1.8"));
    EXPECT_EQ(server.hits(installer), 0u);
    EXPECT_FALSE(std::filesystem::exists(forge_jar("47.1.8")));
    EXPECT_EQ(services.installer_runs(), 0u);
}

TEST_F(ForgeLaunch, AStopEndsARunningInstallerAndWhatItHadWritten) {
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", "47.1.9"));
    // In this mode the fake installer writes the version description first and then sleeps, which
    // leaves an installation that looks finished from outside.
    services.set_installer_mode("halfway");
    run_options.installer_time_bound = std::chrono::seconds(120);  // far past the patience below
    const auto instance = forge_instance("halfway", "47.1.9");
    const auto description = forge_version_json_path(cache, "1.20.1", "47.1.9");

    auto answer = launch_later("halfway.1", instance);
    const int pid = wait_for_installer_pid(answer);
    // Besides reporting a launch that ended too early, this protects the checks below: kill with
    // pid 0 asks about the test's own process group and would succeed.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(std::filesystem::exists(description));  // written, though the installer has not finished
    ASSERT_TRUE(kill_instance("halfway.1").has_value());
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get().error(), "launch stopped before the game started");
    EXPECT_THAT(recorder.lifecycle("halfway.1"), IsEmpty());
    // The installer and its process group ended, and were reaped, before the answer.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // A negative pid asks about the whole process group with that number. ESRCH means no child the
    // installer started in it is left either.
    EXPECT_EQ(::kill(-pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // Half an installation is not taken for one: the next launch runs the installer again.
    EXPECT_FALSE(std::filesystem::exists(description));
    services.set_installer_mode("install");
    EXPECT_THAT(run_to_end("halfway.2", instance), Contains("module path ok"));
    // The stopped run and the complete one.
    EXPECT_EQ(services.installer_runs(), 2u);
}

TEST_F(ForgeLaunch, AStopEndsAWaitForTheVersionsLock) {
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", "47.2.1"));
    services.set_installer_mode("hang");
    run_options.installer_time_bound = std::chrono::seconds(120);  // far past the patience below
    const auto instance = forge_instance("locked", "47.2.1");

    // Another launch in this process holds the version's lock while its installer runs.
    auto first = launch_later("locked.1", instance);
    // The pid file appears only once the installer runs, and by then the first launch owns the
    // lock. Starting the second launch earlier would leave open which of them gets it.
    const int pid = wait_for_installer_pid(first);
    ASSERT_GT(pid, 0);
    auto second = launch_later("locked.2", instance);
    // This line shows that the second launch has got as far as the loader, whose lock the first
    // one holds.
    wait_for_line("locked.2", forge_layering("47.2.1"));
    ASSERT_TRUE(kill_instance("locked.2").has_value());
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(second.get().error(), "launch stopped before the game started");
    // The holder is not stopped with it.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(::kill(pid, 0), 0);
    // The first launch has to end here, because the test takes the same lock itself further down.
    ASSERT_TRUE(kill_instance("locked.1").has_value());
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(first.get().error(), "launch stopped before the game started");

    // Another launcher process holds the lock file beside the jar (here the test holds it, which
    // the launch cannot tell apart). Declared before the lock, so the lock goes first.
    std::future<Result<LaunchResult>> third;
    auto lock_file = forge_jar("47.2.1");
    // += appends to the file name, where / would add a folder. The result is
    // forge-1.20.1-47.2.1-installer.jar.lock.
    lock_file += ".lock";
    auto held = platform::FileLock::acquire(lock_file);
    ASSERT_TRUE(held.has_value()) << held.error();
    third = launch_later("locked.3", instance);
    wait_for_line("locked.3", forge_layering("47.2.1"));
    ASSERT_TRUE(kill_instance("locked.3").has_value());
    ASSERT_EQ(third.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(third.get().error(), "launch stopped before the game started");
    // Only the first launch got to its installer; the second and third were stopped while they
    // waited.
    EXPECT_EQ(services.installer_runs(), 1u);
    EXPECT_THAT(running_sessions(), IsEmpty());
}

TEST_F(ForgeLaunch, ACachedInstallerIsCheckedAgainBeforeItRuns) {
    const auto installer = LaunchServices::forge_installer_path("1.20.1", "47.3.0");
    services.serve_installer(installer);
    // An installer that ends normally but writes no profile leaves the jar cached and the version
    // not installed, so each further launch has to run that jar again.
    services.set_installer_mode("nowrite");
    const auto instance = forge_instance("cached", "47.3.0");
    EXPECT_THAT(launch(options("cached.1", instance)).error(), HasSubstr("read forge profile"));
    // Fetched, not installed: the cached jar runs again without a request.
    EXPECT_THAT(launch(options("cached.2", instance)).error(), HasSubstr("read forge profile"));
    // Both launches together made one request for the jar and one for its digest.
    EXPECT_EQ(server.hits(installer), 1u);
    EXPECT_EQ(server.hits(installer + ".sha1"), 1u);
    EXPECT_EQ(services.installer_runs(), 2u);

    // A jar changed in the cache is fetched again before anything runs.
    write_file(forge_jar("47.3.0"), "changed on disk");
    services.set_installer_mode("install");
    EXPECT_THAT(run_to_end("cached.3", instance), Contains("module path ok"));
    EXPECT_EQ(server.hits(installer), 2u);
    EXPECT_EQ(read_file(forge_jar("47.3.0")), read_file(forge_jars().installer));
    // Two runs that wrote nothing and one that installed.
    EXPECT_EQ(services.installer_runs(), 3u);
}

TEST_F(ForgeLaunch, TwoLaunchesOfOneVersionRunTheInstallerOnce) {
    const auto installer = LaunchServices::forge_installer_path("1.20.1", "47.4.0");
    services.serve_installer(installer);
    const auto instance = forge_instance("together", "47.4.0");
    // Declared outside the block, since each thread fills one of them. The threads join at the
    // closing brace, so both results are complete before they are read.
    Result<LaunchResult> first, second;
    {
        std::jthread a([&] { first = launch(options("together.1", instance)); });
        std::jthread b([&] { second = launch(options("together.2", instance)); });
    }
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    wait_for_end("together.1");
    wait_for_end("together.2");
    // The launch that comes second to the lock must look again once it has it, find the version
    // installed and skip the installer.
    EXPECT_EQ(services.installer_runs(), 1u);
    EXPECT_EQ(server.hits(installer), 1u);
    // Either thread may win, so only the sum is fixed: the installer's output appears in the
    // console of the launch that ran it and not in the other.
    EXPECT_EQ(tail_payloads("together.1").size() + tail_payloads("together.2").size(), 1u);
}

TEST_F(ForgeLaunch, ALibraryThatFailsItsDownloadFailsTheLaunch) {
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", kForgeVersion));
    const auto instance = forge_instance("libraries", kForgeVersion);
    // Installs the version and both libraries. The later launches find it installed, so what they
    // report depends on the library files alone.
    run_to_end("libraries.1", instance);

    const auto extra = cache / "libraries" / kForgeExtraPath;
    const auto boot = cache / "libraries" / kForgeBootPath;
    const auto extra_route = std::string("/forge-maven/") + kForgeExtraPath;
    const auto boot_url = server.url(std::string("/forge-maven/") + kForgeBootPath);

    // A downloadable library whose file fails its digest while the download fails: refused,
    // whatever the file holds.
    write_file(extra, "half written");
    server.route("GET", extra_route, FakeReply::text("gone", 404));
    auto refused = launch(options("libraries.2", instance));
    // The address appears twice in the message, once from the download step and once from the HTTP
    // error, hence the repeated {0}.
    EXPECT_EQ(
        refused.error(),
        fmt::format("forge install: forge library tarnwick.test:forge-extra:1.0: download http {0}: HTTP status client "
                    "error (404 Not Found) for url ({0})",
                    server.url(extra_route)));
    // Reaching 1/2 would mean that the first library had been accepted.
    EXPECT_THAT(install_steps("modloader", "libraries.2"), Not(Contains(StartsWith("1/2"))));

    // A library the installer wrote itself keeps its file when it has no address to fetch from.
    std::filesystem::remove(extra);
    // Puts back the good replies, among them the one for the extra library that the 404 had
    // replaced. Without it this launch would fail in the same way as libraries.2.
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", kForgeVersion));
    const auto boot_bytes = read_file(boot);
    // The file no longer has the bytes the installer wrote, but the profile names no address for
    // it, so there is nothing better to replace it with.
    write_file(boot, boot_bytes + "changed");
    auto kept = launch(options("libraries.3", instance));
    ASSERT_TRUE(kept.has_value()) << kept.error();
    wait_for_end("libraries.3");
    EXPECT_EQ(install_steps("modloader", "libraries.3").back(), "2/2 Forge ready");

    // ... but a missing one fails.
    std::filesystem::remove(boot);
    auto missing = launch(options("libraries.4", instance));
    // With no address of its own, the library is looked for at the path its name gives in the
    // loader's repository. That one answers 404, so the launch fails instead of starting a game
    // without the file.
    EXPECT_EQ(
        missing.error(),
        fmt::format("forge install: forge library tarnwick.test:forge-boot:1.0: download http {0}: HTTP status client "
                    "error (404 Not Found) for url ({0})",
                    boot_url));
}

TEST_F(ForgeLaunch, ProfilesFromTheInstallerAreChecked) {
    // An installed profile whose paths or addresses would reach outside the cache is refused
    // before anything is fetched.
    const auto version = cache / "versions/1.20.1-forge-47.9.0/1.20.1-forge-47.9.0.json";
    // The jar is fetched even for a version that is already installed, so it has to be served for
    // the launch to get as far as the profile.
    services.serve_installer(LaunchServices::forge_installer_path("1.20.1", "47.9.0"));
    const auto instance = forge_instance("checked", "47.9.0");
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"name":"a:b:1","downloads":{"artifact":{"path":"../../../outside.jar","url":"http://127.0.0.1:1/x"}}})",
         "forge install: refused forge library path \"../../../outside.jar\": it leads out of its folder"},
        {R"({"name":"a:b:1","downloads":{"artifact":{"url":"file:///etc/passwd"}}})",
         "forge install: forge library a:b:1: refused address file:///etc/passwd: only http and https are fetched"},
    };
    for (const auto& [library, error] : cases) {
        // Writing the description by hand makes the version count as installed, so no installer
        // run replaces it. The second pass overwrites the first profile and reuses the same
        // instance.
        write_file(version, fmt::format(R"({{"id":"x","mainClass":"M","libraries":[{}]}})", library));
        EXPECT_EQ(launch(options("checked", instance)).error(), error);
    }
    EXPECT_FALSE(std::filesystem::exists(data.path() / "outside.jar"));
}

}  // namespace
}  // namespace tarnwick::launch
