/*
 * Exercises the loader installation with real processes and files: shell scripts act as java, and
 * a fake server offers installer jars with their digests. The first tests take the parts alone,
 * namely the output tail, the locks per version and the installer process with its time bound and
 * stop. The InstallerStep fixture then drives the whole step for Forge and NeoForge: a test serves
 * a jar, may plant files or locks in the cache, adjusts options, and calls install, which reads
 * settings and options from the fixture. The last tests merge a profile into a launch plan and
 * build installer addresses.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "fakes/fake_server.hpp"
#include "launch/forge_install.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

// A stand-in for `java`: a shell script that records its arguments and does what the test asks.
std::string fake_java(const TempDir& folder, const std::string& body) {
    const auto script = folder.path() / "java";
    // Each argument goes on its own line of args.txt, and each run overwrites that file. The
    // script keeps one fixed name, so a second call with the same folder replaces the first
    // script.
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (folder.path() / "args.txt").string() + "\"\n" + body);
    ::chmod(script.c_str(), 0755);
    return script.string();
}

TEST(InstallerOutputTail, LastTwentyLines) {
    std::string twenty_five, six_to_twenty_five;
    for (int i = 1; i <= 25; ++i) {
        twenty_five += fmt::format("line {}\n", i);
        if (i >= 6) six_to_twenty_five += fmt::format("{}line {}", i > 6 ? "\n" : "", i);
    }
    // CR LF becomes LF, while a CR inside a line stays. One final line feed is dropped and blank
    // lines in between are kept.
    const std::vector<std::pair<std::string, std::string>> cases{
        {twenty_five, six_to_twenty_five},
        {"alpha\r\nbeta", "alpha\nbeta"},
        {"", ""},
        {"\n", ""},
        {"one\n\nthree\n", "one\n\nthree"},
        {"cr\rinside\n", "cr\rinside"},
        {"no line feed", "no line feed"},
    };
    for (const auto& [output, tail] : cases) EXPECT_EQ(installer_output_tail(output), tail) << output;
}

TEST(InstallerOutputTail, AtMost64KiBKeepingTheEnd) {
    constexpr std::size_t kBound = 64 * 1024;
    std::string ten_long_lines;
    // Ten lines of 10001 bytes are far below twenty lines but 100010 bytes long, so the byte bound
    // does the cutting.
    for (int i = 0; i < 10; ++i) ten_long_lines += std::string(10000, static_cast<char>('a' + i)) + "\n";
    // U+00E9 (2 bytes) repeated: the byte bound falls inside a character, which is left out whole.
    const std::string two_byte = "\xC3\xA9";
    std::string accents;
    // 40000 characters and the ! make 80001 bytes. The last 65536 would start at offset 14465, the
    // second byte of a character, so the tail starts at 14466 and is 65535 bytes long.
    for (int i = 0; i < 40000; ++i) accents += two_byte;
    accents += "!";
    struct Case {
        std::string name, output, tail;
    };
    const std::vector<Case> cases{
        {"one long line", std::string(1000000, 'x') + "end\n", std::string(kBound - 3, 'x') + "end"},
        {"long lines", ten_long_lines, ten_long_lines.substr(ten_long_lines.size() - 1 - kBound, kBound)},
        {"cut inside a character", accents, accents.substr(accents.size() - (kBound - 1))},
        {"exactly the bound", std::string(kBound, 'y'), std::string(kBound, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tail = installer_output_tail(c.output);
        EXPECT_EQ(tail.size(), c.tail.size());
        // A plain truth check keeps a failure from printing two texts of 64 KiB.
        EXPECT_TRUE(tail == c.tail);
    }
}

TEST(InstallLocks, OneLockPerKeyThatSerialises) {
    const auto forge = loader_install_lock("forge:1.20.1:47.2.0");
    // The same key has to give the same lock object, or two launches of one version would not
    // exclude each other.
    EXPECT_EQ(loader_install_lock("forge:1.20.1:47.2.0"), forge);
    EXPECT_NE(loader_install_lock("forge:1.20.1:47.2.1"), forge);
    EXPECT_NE(loader_install_lock("neoforge:47.2.0"), forge);

    // Holders one at a time: every thread sees nobody else inside.
    int inside = 0, most_inside = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                std::lock_guard held(*forge);
                // Both counters are plain ints that the lock alone protects. A second holder could
                // raise inside to 2, and most_inside would keep it.
                most_inside = std::max(most_inside, ++inside);
                --inside;
            }
        });
    }
    // Destroying a jthread joins it, so the counter is read after the last thread has finished.
    threads.clear();
    EXPECT_EQ(most_inside, 1);
}

TEST(InstallLocks, AWaiterThatIsStoppedGivesUpAndPassesItsTurnOn) {
    FifoLock lock;
    lock.lock();
    std::atomic<bool> stop_second = false;
    std::atomic<int> stage = 0;
    // Starts as true, so the check below passes only if the call really returned false.
    bool second_got_it = true;
    std::jthread second([&] {
        second_got_it = lock.lock_unless_stopped([&] {
            stage = std::max(stage.load(), 1);  // asked only once it waits, so after its ticket
            return stop_second.load();
        });
        stage = 2;
    });
    // The third asks after the second, so it is served after it.
    std::jthread third([&] {
        while (stage < 1) std::this_thread::yield();
        lock.lock();
        stage = 3;
        lock.unlock();
    });
    // The flag may be up before the second thread first asks. Its predicate raises stage before it
    // reads the flag, so the third thread is let go either way.
    stop_second = true;
    // Joined while the lock is still held: stage = 2 is then written before the third thread can
    // write 3, and cannot overwrite it.
    second.join();
    EXPECT_FALSE(second_got_it);
    // The first lets go: the turn the second gave up goes on to the third.
    lock.unlock();
    third.join();
    EXPECT_EQ(stage, 3);
    // And the lock is free again for anyone.
    EXPECT_TRUE(lock.lock_unless_stopped([] { return false; }));
    lock.unlock();
}

TEST(RunLoaderInstaller, ArgumentsSeedAndOutput) {
    TempDir folder;
    const auto cache = folder.path() / "cache";
    // Standard output gets x, standard error gets y and the byte 0xFF. That byte is not UTF-8 and
    // comes back as U+FFFD.
    const auto java = fake_java(folder, "printf 'x'; printf 'y' >&2; printf '\\377' >&2; exit 0\n");
    auto output = run_loader_installer(java, folder.path() / "forge-installer.jar", cache);
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(*output, "xy\xEF\xBF\xBD");
    EXPECT_EQ(read_file(folder.path() / "args.txt"),
              fmt::format("-jar\n{}\n--installClient\n{}\n", (folder.path() / "forge-installer.jar").string(),
                          cache.string()));
    // The test made neither the cache folder nor this file, and the script does not either: the
    // run creates both.
    EXPECT_EQ(read_file(cache / "launcher_profiles.json"), R"({"profiles":{},"version":3})");

    // An existing profiles file is the installers' own: left as it is.
    write_file(cache / "launcher_profiles.json", "theirs");
    ASSERT_TRUE(run_loader_installer(java, "i.jar", cache).has_value());
    EXPECT_EQ(read_file(cache / "launcher_profiles.json"), "theirs");
}

TEST(RunLoaderInstaller, Failures) {
    TempDir folder;
    std::string lines_6_to_25;
    for (int i = 6; i <= 25; ++i) lines_6_to_25 += fmt::format("{}line {}", i > 6 ? "\n" : "", i);
    const auto cache = folder.path() / "cache";
    struct Case {
        std::string script, error;
    };
    // An exit code is shown as Some(n) and death by a signal as None. The second case prints out
    // and err with a line feed each; the last one is dropped from the text.
    const std::vector<Case> cases{
        {"printf 'x'; printf 'y' >&2; exit 1\n", "forge installer exited with Some(1): xy"},
        {"echo out; echo err >&2; exit 255\n", "forge installer exited with Some(255): out\nerr"},
        // Only the tail of a long output, as the console line shows it, whatever came before.
        {"head -c 50000000 /dev/zero | tr '\\0' x; echo; i=1; while [ $i -le 25 ]; do echo \"line $i\"; "
         "i=$((i+1)); done; exit 3\n",
         "forge installer exited with Some(3): " + lines_6_to_25},
        {"kill -9 $$\n", "forge installer exited with None: "},
        // One line without end: the text keeps its last 64 KiB.
        {"head -c 1000000 /dev/zero | tr '\\0' x; printf 'end'; exit 4\n",
         "forge installer exited with Some(4): " + std::string(64 * 1024 - 3, 'x') + "end"},
    };
    for (const auto& c : cases) {
        auto output = run_loader_installer(fake_java(folder, c.script), "i.jar", cache);
        ASSERT_FALSE(output.has_value()) << c.script;
        EXPECT_EQ(output.error(), c.error);
    }

    auto missing = run_loader_installer((folder.path() / "no-java").string(), "i.jar", cache);
    EXPECT_THAT(missing.error(), StartsWith("spawn forge installer: cannot run "));

    write_file(folder.path() / "file", "");
    // A regular file stands where the cache's parent folder should be, so the cache cannot be
    // made. The script itself would succeed, which leaves seeding as the source of the error.
    auto unseeded = run_loader_installer(fake_java(folder, "exit 0\n"), "i.jar", folder.path() / "file/cache");
    EXPECT_THAT(unseeded.error(), StartsWith("seed launcher_profiles.json: "));
}

TEST(RunLoaderInstaller, PastItsBoundTheInstallerIsKilledAndReaped) {
    TempDir folder;
    const auto pid_file = folder.path() / "pid";
    // exec keeps the pid, so the number the shell wrote from $$ is that of the sleep which has to
    // be killed.
    const auto java = fake_java(folder,
                                fmt::format("echo started; echo $$ > '{}'; exec sleep 600\n", pid_file.string()));
    auto output = run_loader_installer(java, "i.jar", folder.path() / "cache", std::chrono::seconds(2));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), std::string(kInstallerTimedOut));
    // The check above would follow a change to the constant; the length holds it down separately.
    EXPECT_EQ(output.error().size(), 128u);
    // Gone, not even a zombie: the pid names no process any more.
    const auto pid = std::stoi(read_file(pid_file));
    // Signal 0 sends nothing and only asks whether the pid exists. An unreaped child would still
    // answer with 0.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunLoaderInstaller, AnInstallerIsDoneWhenItExitsAndWhatItLeftBehindIsStopped) {
    // The installer leaves a process behind that holds its output pipes: the run ends with the
    // installer itself, well before its bound, and the process goes with it.
    TempDir folder;
    const auto pids = (folder.path() / "left-behind.pid").string();
    // The inner shell receives the pid path as $0, writes its own pid there and becomes the sleep,
    // still holding the pipes. The loop delays the installer's exit until the file has content, so
    // the pid can be read afterwards.
    const auto java = fake_java(folder, fmt::format("sh -c 'echo $$ > \"$0\"; exec sleep 600' '{0}' &\n"
                                                    "while [ ! -s '{0}' ]; do sleep 0.01; done\n"
                                                    "echo installed; exit 0\n",
                                                    pids));
    auto output = run_loader_installer(java, "i.jar", folder.path() / "cache", std::chrono::seconds(60));
    ASSERT_TRUE(output.has_value()) << output.error();
    // The output of a successful run keeps its final line feed, unlike the tail shown on failure.
    EXPECT_EQ(*output, "installed\n");
    EXPECT_TRUE(process_ends(std::stoi(read_file(pids))));
}

TEST(RunLoaderInstaller, AStopEndsTheInstallerWithItsProcessGroup) {
    // The installer has started a helper of its own in its group and waits: only the stop ends
    // the run before its bound, and the helper goes with it.
    TempDir folder;
    const auto pids = folder.path() / "pids";
    // The helper's pid is written before the installer's own, because the stopper takes text in
    // `pids` as the sign that both files are complete.
    const auto java = fake_java(folder, fmt::format("sleep 600 & echo $! > '{0}.helper'; echo $$ > '{0}'\n"
                                                    "exec sleep 600\n",
                                                    pids.string()));
    std::atomic<bool> stop = false;
    std::jthread stopper([&] {
        while (!std::filesystem::exists(pids) || read_file(pids).empty()) std::this_thread::sleep_for(5ms);
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto output = run_loader_installer(java, "i.jar", folder.path() / "cache", std::chrono::seconds(120),
                                       [&] { return stop.load(); });
    // The bound is 120 seconds and both sleeps last 600, so neither of them can explain an end
    // within 60.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), std::string(kInstallerStopped));
    EXPECT_EQ(::kill(std::stoi(read_file(pids)), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(process_ends(std::stoi(read_file(folder.path() / "pids.helper"))));
}

// The two steps run directly against a fake repository, with a stand-in for `java` that writes
// the version description the installer would.
struct InstallerStep : ::testing::Test {
    // Order matters here: settings and cache are initialised from server and data, so those two
    // have to be declared above them.
    FakeServer server;
    TempDir data;
    TempDir tools;
    Settings settings = [this] {
        Settings made;
        made.forgeMavenBase = server.url("/forge");
        made.neoforgeMavenBase = server.url("/neo");
        made.dataDir = data.path().string();
        return made;
    }();
    std::filesystem::path cache = data.path() / "minecraft-cache";

    // Forge is fixed at Minecraft 1.20.1 and puts it in its paths and ids; NeoForge names carry
    // the loader version alone. Version 47.2.0 gives the id 1.20.1-forge-47.2.0 or
    // neoforge-47.2.0.
    struct Flavour {
        bool neoforge = false;
        std::string version;
        std::string installer_path() const {
            return neoforge
                       ? fmt::format("/neo/releases/net/neoforged/neoforge/{0}/neoforge-{0}-installer.jar", version)
                       : fmt::format("/forge/net/minecraftforge/forge/1.20.1-{0}/forge-1.20.1-{0}-installer.jar",
                                     version);
        }
        std::string folder() const { return neoforge ? "neoforge-installers" : "forge-installers"; }
        std::string jar_name() const {
            return neoforge ? fmt::format("neoforge-{}-installer.jar", version)
                            : fmt::format("forge-1.20.1-{}-installer.jar", version);
        }
        std::string id() const { return neoforge ? "neoforge-" + version : "1.20.1-forge-" + version; }
    };

    std::filesystem::path jar(const Flavour& flavour) const { return cache / flavour.folder() / flavour.jar_name(); }
    // A file here makes the step treat the version as installed and skip the installer.
    std::filesystem::path version_json(const Flavour& flavour) const {
        return cache / "versions" / flavour.id() / (flavour.id() + ".json");
    }
    // Serves `bytes` as the installer with their digest beside them.
    void serve(const Flavour& flavour, const std::string& bytes = "installer bytes") {
        server.route("GET", flavour.installer_path(), FakeReply::text(bytes));
        // A test that wants a bad reply calls serve first and then routes the jar's path again,
        // which leaves this digest in place.
        server.route("GET", flavour.installer_path() + ".sha1", FakeReply::text(sha1_hex(bytes)));
    }
    // A `java` that installs: it writes the version description of the flavour.
    std::string installing_java(const Flavour& flavour) const {
        const auto script = tools.path() / ("java-" + flavour.id());
        const auto description = version_json(flavour);
        // The script ignores its arguments. Doubled braces are fmt's escape for single ones, so
        // the file holds id x and mainClass M; a plan whose main class is M has therefore read it.
        write_file(script,
                   fmt::format("#!/bin/sh\nmkdir -p '{}'\nprintf '{{\"id\":\"x\",\"mainClass\":\"M\"}}' > '{}'\n",
                               description.parent_path().string(), description.string()));
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    ForgeInstallOptions options{game::OsName::linux, std::chrono::seconds(60)};
    // The default java serves the tests whose step fails before the installer runs or finds the
    // version installed; a test that gets as far as running it passes its own script.
    Result<game::LaunchPlan> install(const Flavour& flavour, const std::string& java = "java") {
        auto client = net::build_install_http_client(settings, std::chrono::seconds(20));
        if (!client) return fail(client.error());
        if (flavour.neoforge) return install_neoforge(*client, settings, {}, {}, flavour.version, java, {}, options);
        return install_forge(*client, settings, {}, {}, "1.20.1", flavour.version, java, {}, options);
    }
    // The installer step, failed on a hang rather than hanging the test.
    Result<game::LaunchPlan> install_within_bound(const Flavour& flavour, const std::string& java = "java") {
        // flavour and java are captured by value because a step that overruns could still use them
        // after this function has returned.
        auto done = finishes_within(std::chrono::seconds(30), [this, flavour, java] { return install(flavour, java); });
        if (!done) return fail(std::string("the step blocked"));
        return std::move(*done);
    }
};

TEST_F(InstallerStep, DownloadFailuresReadAsTheStepsOwnTexts) {
    struct Case {
        Flavour flavour;
        std::function<void(const Flavour&)> arrange;
        std::string error;  // "{url}" stands for the installer's address
        bool prefix_only = false;
    };
    // Serves a good jar with its digest and then replaces the jar's reply alone, so the failure
    // comes from that reply.
    const auto route = [this](FakeReply reply) {
        return [this, reply](const Flavour& flavour) {
            serve(flavour);
            server.route("GET", flavour.installer_path(), reply);
        };
    };
    const auto occupied_jar = [this](const Flavour& flavour) {
        serve(flavour);
        // Writing a file below the jar's path turns that path into a folder, so the jar cannot be
        // written there.
        write_file(jar(flavour) / "inside", "a folder where the jar goes");
    };
    const auto file_for_folder = [this](const Flavour& flavour) {
        serve(flavour);
        write_file(cache / flavour.folder(), "a file where the folder goes");
    };
    const std::string not_found = "HTTP status client error (404 Not Found) for url ({url})";
    FakeReply cut_short = FakeReply::text(std::string(100000, 'j'));
    // Stops after 1000 of 100000 bytes: the status has already arrived as good, so the error
    // belongs to the body.
    cut_short.cut_after = 1000;
    // Forge errors carry an extra "forge installer download: " in front, NeoForge errors do not.
    // The redirects lead to port 1 of the loopback host, where a connection is expected to be
    // refused. prefix_only marks the cases whose message goes on with detail that is not compared.
    const std::vector<Case> cases{
        {{false, "1.5"}, file_for_folder, "forge installer download: mkdir installer cache: ", true},
        {{true, "1.5"}, file_for_folder, "mkdir neoforge installer cache: ", true},
        {{false, "1.1"},
         route(FakeReply::redirect("http://127.0.0.1:1/installer.jar")),
         "forge installer download: forge installer fetch: error sending request for url (",
         true},
        {{true, "1.1"},
         route(FakeReply::redirect("http://127.0.0.1:1/installer.jar")),
         "neoforge installer fetch: error sending request for url (",
         true},
        {{false, "1.2"},
         route(FakeReply::text("gone", 404)),
         "forge installer download: forge installer http: " + not_found},
        {{true, "1.2"}, route(FakeReply::text("gone", 404)), "neoforge installer http: " + not_found},
        {{false, "1.3"},
         route(cut_short),
         "forge installer download: forge installer body: request or response body error"},
        {{true, "1.3"}, route(cut_short), "neoforge installer body: request or response body error"},
        {{false, "1.4"}, occupied_jar, "forge installer download: write installer: Is a directory"},
        {{true, "1.4"}, occupied_jar, "write neoforge installer: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flavour.installer_path());
        c.arrange(c.flavour);
        auto installed = install(c.flavour);
        ASSERT_FALSE(installed.has_value());
        auto expected = c.error;
        if (const auto at = expected.find("{url}"); at != std::string::npos) {
            expected.replace(at, 5, server.url(c.flavour.installer_path()));
        }
        if (c.prefix_only) {
            EXPECT_THAT(installed.error(), StartsWith(expected));
        } else {
            EXPECT_EQ(installed.error(), expected);
        }
        // Nothing half-fetched is kept as the installer.
        EXPECT_FALSE(std::filesystem::is_regular_file(jar(c.flavour)));
        // The planted file would block the later cases of the same loader, which need a folder of
        // that name.
        if (std::filesystem::is_regular_file(cache / c.flavour.folder()))
            std::filesystem::remove(cache / c.flavour.folder());
    }
}

TEST_F(InstallerStep, AnEndlessInstallerDownloadStopsAtTheCapAndLeavesNoFile) {
    // 1 MiB, or 16 of the 64 KiB pieces below; the next piece goes past it.
    options.installer_size_cap = std::uint64_t{1} << 20;
    for (const auto& flavour : {Flavour{false, "2.1"}, Flavour{true, "2.1"}}) {
        SCOPED_TRACE(flavour.installer_path());
        server.route("GET", flavour.installer_path(), [](const httplib::Request&, httplib::Response& response) {
            // The provider never marks itself done and a chunked reply declares no length, so the
            // cap has to end the transfer. write gives false once the client has gone, which ends
            // the provider.
            response.set_chunked_content_provider("application/java-archive", [](std::size_t, httplib::DataSink& sink) {
                static const std::string piece(std::size_t{1} << 16, 'e');
                return sink.write(piece.data(), piece.size());
            });
        });
        server.route("GET", flavour.installer_path() + ".sha1", FakeReply::text(std::string(40, 'a')));
        auto installed = install_within_bound(flavour);
        ASSERT_FALSE(installed.has_value());
        const auto word = flavour.neoforge ? "neoforge" : "forge";
        EXPECT_EQ(installed.error(),
                  fmt::format("{}{} installer body: the installer is larger than the {} bytes the "
                              "launcher accepts",
                              flavour.neoforge ? "" : "forge installer download: ", word, options.installer_size_cap));
        // Only the lock file stays beside the installers.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(cache / flavour.folder())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_THAT(left, ElementsAre(flavour.jar_name() + ".lock"));
    }
}

// The cap bounds the installer to the byte, as its refusal says: an installer of exactly the cap
// is taken, one a byte larger is refused and leaves no jar.
TEST_F(InstallerStep, TheInstallerCapIsTheBoundItsRefusalNames) {
    options.installer_size_cap = 64 * 1024;
    for (const bool neoforge : {false, true}) {
        SCOPED_TRACE(neoforge ? "neoforge" : "forge");
        const Flavour fits{neoforge, "5.1"};
        const std::string fitting = fake_bytes(options.installer_size_cap);
        serve(fits, fitting);
        auto installed = install(fits, installing_java(fits));
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(read_file(jar(fits)), fitting);

        const Flavour over{neoforge, "5.2"};
        serve(over, fake_bytes(options.installer_size_cap + 1));
        // The script would install without trouble, which leaves the extra byte as the cause of
        // the refusal.
        auto refused = install(over, installing_java(over));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(),
                  fmt::format("{}{} installer body: the installer is larger than the 65536 bytes the "
                              "launcher accepts",
                              neoforge ? "" : "forge installer download: ", neoforge ? "neoforge" : "forge"));
        EXPECT_FALSE(std::filesystem::exists(jar(over)));
    }
}

// A cached jar larger than the cap cannot have come from its download: it is judged by its size
// and fetched again without being read, whatever digest is kept beside it (its own included) and
// however large a sparse file claims to be.
TEST_F(InstallerStep, ACachedJarPastTheCapIsFetchedAgainUnread) {
    options.installer_size_cap = 64 * 1024;
    const std::string installer = "installer bytes";
    struct Case {
        std::string version;
        std::uint64_t planted_size;
        std::string kept_digest;
    };
    // The first jar is one byte over the cap and has its true digest beside it, as truncate fills
    // with zero bytes; a check by digest alone would keep it. The second claims 8 GiB, with a
    // digest that is not its own.
    const std::vector<Case> cases = {
        {"6.1", options.installer_size_cap + 1, sha1_hex(std::string(options.installer_size_cap + 1, '\0'))},
        {"6.2", std::uint64_t{8} << 30, sha1_hex("anything")},
    };
    for (const bool neoforge : {false, true}) {
        for (const auto& c : cases) {
            const Flavour flavour{neoforge, c.version};
            SCOPED_TRACE(flavour.installer_path());
            serve(flavour, installer);
            write_file(jar(flavour), "");
            // Extending an empty file this way leaves a hole that reads as zeros, so where the
            // file system supports sparse files even 8 GiB takes next to no space.
            ASSERT_EQ(::truncate(jar(flavour).c_str(), static_cast<off_t>(c.planted_size)), 0);
            write_file(jar(flavour).string() + ".sha1", c.kept_digest);
            // Started after the planting so that the test's own writes do not count.
            ReadWatch watch(jar(flavour));
            ASSERT_TRUE(watch.watching());

            auto installed = install(flavour, installing_java(flavour));
            ASSERT_TRUE(installed.has_value()) << installed.error();
            EXPECT_FALSE(watch.was_opened()) << "the planted jar was read";
            EXPECT_EQ(server.hits(flavour.installer_path()), 1u);
            EXPECT_TRUE(read_file(jar(flavour)) == installer) << "the planted jar was kept";
            EXPECT_EQ(read_file(jar(flavour).string() + ".sha1"), sha1_hex(installer));
        }
    }
}

TEST_F(InstallerStep, AProfileLibraryThatDeclaresNoSizeIsBoundedAndLeavesNoFile) {
    // The library below is 200000 bytes and its profile entry gives no size, so this limit of
    // 65536 applies.
    options.downloads.undeclared_limit = 64 * 1024;
    server.route("GET", "/big.jar", FakeReply::text(fake_bytes(200000)));
    const auto folder = cache / "libraries/t/big/1";
    for (const auto& flavour : {Flavour{false, "4.1"}, Flavour{true, "4.1"}}) {
        SCOPED_TRACE(flavour.installer_path());
        serve(flavour);
        // Installed already: only the libraries are fetched.
        write_file(version_json(flavour),
                   fmt::format(R"({{"id":"x","mainClass":"M","libraries":[{{"name":"t:big:1","downloads":)"
                               R"({{"artifact":{{"path":"t/big/1/big-1.jar","url":"{}"}}}}}}]}})",
                               server.url("/big.jar")));
        auto installed = install(flavour);
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(),
                  fmt::format("{} library t:big:1: download body {}: the body declares no size and is larger than "
                              "the 65536 bytes accepted without one",
                              flavour.neoforge ? "neoforge" : "forge", server.url("/big.jar")));
        // is_empty throws on a missing folder, so the check also shows that the download got as
        // far as creating it.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

// What holds a version's locks (another launch's installer, in this process or another, or a
// process an installer left behind that still has the lock file open) does not hold up a launch
// of a version that is installed already: it needs no installer.
TEST_F(InstallerStep, AnInstalledVersionIsFoundWithoutWaitingForItsLocks) {
    for (const bool neoforge : {false, true}) {
        const Flavour installed{neoforge, "4.1"};
        serve(installed);
        write_file(jar(installed), "installer bytes");
        write_file(version_json(installed), R"({"id":"x","mainClass":"M"})");
        auto file_lock = platform::FileLock::acquire(jar(installed).string() + ".lock");
        ASSERT_TRUE(file_lock.has_value()) << file_lock.error();
        const auto in_process = loader_install_lock(neoforge ? "neoforge:4.1" : "forge:1.20.1:4.1");
        // install runs on this same thread, so a step that waited for this lock would never get
        // it; the stop below is what would end such a wait.
        std::lock_guard held(*in_process);

        // Bounded by a stop, so that a step that waits fails instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + 20s;
        options.downloads.stop = [until] { return std::chrono::steady_clock::now() > until; };
        std::vector<std::string> lines;
        options.waiting_line = [&](std::string_view line) { lines.emplace_back(line); };
        auto result = install(installed);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->main_class_override, "M");
        EXPECT_THAT(lines, ::testing::IsEmpty());
    }
}

// A step that has to wait for another launch's installer of its version says so once, and then
// waits until that one is done, or until the launch is stopped.
TEST_F(InstallerStep, AStepWaitingForAnotherInstallerSaysSoAndAStopEndsTheWait) {
    for (const bool neoforge : {false, true}) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", neoforge ? "neoforge" : "forge", stopped ? ", stopped" : ""));
            // Each run has a version of its own, since the description left by a finished run
            // would let the next one skip the installer and its lock.
            const Flavour flavour{neoforge, stopped ? "4.3" : "4.2"};
            serve(flavour);
            std::filesystem::create_directories(jar(flavour).parent_path());
            // As another launcher process running the installer of this version holds it.
            std::optional<platform::FileLock> other;
            {
                auto taken = platform::FileLock::acquire(jar(flavour).string() + ".lock");
                ASSERT_TRUE(taken.has_value()) << taken.error();
                other.emplace(std::move(*taken));
            }
            std::mutex mutex;
            std::vector<std::string> lines;
            std::atomic<bool> stop = false;
            options.downloads.stop = [&] { return stop.load(); };
            options.waiting_line = [&](std::string_view line) {
                std::lock_guard guard(mutex);
                lines.emplace_back(line);
            };
            const auto java = installing_java(flavour);
            // done is read while the step runs and so is atomic; result is a plain object, written
            // before done and read only after the join.
            std::atomic<bool> done = false;
            Result<game::LaunchPlan> result = fail(std::string("not run"));
            std::jthread step([&] {
                result = install(flavour, java);
                done = true;
            });
            const auto said = [&] {
                std::lock_guard guard(mutex);
                return !lines.empty();
            };
            // Waits up to 2000 times 10 ms, 20 seconds, for the line. The 100 ms after it give a
            // step that goes on without the lock time to finish, which done would then show.
            for (int i = 0; i < 2000 && !said(); ++i) std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(done) << "the step did not wait for the other installer";
            if (stopped) {
                stop = true;
            } else {
                other.reset();
            }
            step.join();
            const std::string display = neoforge ? "NeoForge" : "Forge";
            // The exact match allows one line, however long the wait. The thread has been joined,
            // so lines is read without the mutex; the three bytes at the end are an ellipsis.
            EXPECT_THAT(lines,
                        ElementsAre(fmt::format("Waiting for another launch to finish installing {} {}\xE2\x80\xA6",
                                                display, flavour.version)));
            if (stopped) {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error(), fmt::format("{} installer: not run, the launch was stopped",
                                                      neoforge ? "neoforge" : "forge"));
                // The script writes this file, so its absence shows that the installer did not
                // run.
                EXPECT_FALSE(std::filesystem::exists(version_json(flavour)));
            } else {
                ASSERT_TRUE(result.has_value()) << result.error();
                EXPECT_EQ(result->main_class_override, "M");
            }
        }
    }
}

TEST_F(InstallerStep, PlantedFilesAreRefusedOrReplacedAtOnce) {
    // A FIFO or a link to /dev/zero where the step reads a file of its own: each read answers at
    // once, and the version's lock is free again for the next step.
    const auto plant = [](const std::filesystem::path& where, bool fifo) {
        std::filesystem::create_directories(where.parent_path());
        std::filesystem::remove(where);
        if (fifo) {
            ASSERT_EQ(::mkfifo(where.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", where);
        }
    };
    const std::string installer = "installer bytes";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        const std::string kind = fifo ? "fifo" : "zero";
        for (const bool neoforge : {false, true}) {
            // Installed: the version description is read, and refused.
            const Flavour installed{neoforge, "3.1-" + kind};
            serve(installed, installer);
            write_file(jar(installed), installer);
            plant(version_json(installed), fifo);
            // The second attempt shows that the first refusal left nothing held that would block
            // the next step.
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto result = install_within_bound(installed);
                ASSERT_FALSE(result.has_value());
                // The text says forge for both loaders.
                EXPECT_EQ(result.error(), "read forge profile: not a regular file");
            }

            // The kept digest or the jar itself planted: the jar is fetched again and replaces
            // what was there, and the installer runs.
            const Flavour digest{neoforge, "3.2-" + kind};
            serve(digest, installer);
            write_file(jar(digest), installer);
            // The jar is good here but its digest cannot be read, so it cannot be confirmed and is
            // fetched again.
            plant(jar(digest).string() + ".sha1", fifo);
            const Flavour planted_jar{neoforge, "3.3-" + kind};
            serve(planted_jar, installer);
            write_file(jar(planted_jar).string() + ".sha1", sha1_hex(installer));
            // Here the digest is the right one and the jar is the planted file.
            plant(jar(planted_jar), fifo);
            for (const auto& flavour : {digest, planted_jar}) {
                SCOPED_TRACE(flavour.installer_path());
                auto result = install_within_bound(flavour, installing_java(flavour));
                ASSERT_TRUE(result.has_value()) << result.error();
                EXPECT_EQ(result->main_class_override, "M");
                EXPECT_EQ(read_file(jar(flavour)), installer);
                EXPECT_EQ(read_file(jar(flavour).string() + ".sha1"), sha1_hex(installer));
                EXPECT_EQ(server.hits(flavour.installer_path()), 1u);
            }
        }
    }
}

TEST(MergeForgeProfile, ClassPathMainClassAndArguments) {
    game::LaunchPlan plan;
    plan.classpath = {"/lib/a.jar", "/v/client.jar"};
    plan.extra_jvm_args = {"-Dkeep"};
    plan.main_class_override = "Old";
    ForgeProfile profile;
    profile.mainClass = "cpw.mods.bootstraplauncher.BootstrapLauncher";
    // Game arguments come first, JVM arguments second. The first JVM entry is an object whose rule
    // allows it on osx alone; the others are plain strings.
    profile.arguments = ForgeArguments{
        {"--launchTarget", "forgeclient"},
        {nlohmann::json::parse(
             R"({"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]})"),
         "-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"}};
    // The single-string form is split at runs of spaces and tabs, so uneven blanks give no empty
    // arguments.
    profile.minecraftArguments = "  --tweakClass  alpha\tbeta ";
    auto merged = merge_forge_profile(plan, profile, {"/lib/a.jar", "/lib/forge.jar"}, game::OsName::windows);
    // The libraries go behind the plan's own entries and duplicates stay: /lib/a.jar appears
    // twice.
    EXPECT_THAT(merged.classpath, ElementsAre("/lib/a.jar", "/v/client.jar", "/lib/a.jar", "/lib/forge.jar"));
    EXPECT_EQ(merged.main_class_override, "cpw.mods.bootstraplauncher.BootstrapLauncher");
    // The rule's value is missing on windows, and the placeholders pass through unexpanded.
    EXPECT_THAT(merged.extra_jvm_args,
                ElementsAre("-Dkeep", "-p",
                            "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"));
    EXPECT_THAT(merged.extra_game_args, ElementsAre("--launchTarget", "forgeclient", "--tweakClass", "alpha", "beta"));
    // On osx the rule's value takes the place of its entry, after the plan's own argument and
    // before -p.
    EXPECT_THAT(merge_forge_profile(plan, profile, {}, game::OsName::osx).extra_jvm_args,
                ElementsAre("-Dkeep", "-XstartOnFirstThread", "-p", HasSubstr("b.jar")));

    ForgeProfile bare;
    // An empty main class still replaces the plan's Old, as the last check shows; the profile has
    // no arguments to add.
    bare.mainClass = "";
    auto untouched = merge_forge_profile(plan, bare, {}, game::OsName::windows);
    EXPECT_EQ(untouched.classpath, plan.classpath);
    EXPECT_THAT(untouched.extra_jvm_args, ElementsAre("-Dkeep"));
    EXPECT_TRUE(untouched.extra_game_args.empty());
    EXPECT_EQ(untouched.main_class_override, "");
}

TEST(InstallerAddresses, VersionsAreOneSegmentEach) {
    Settings settings;
    settings.forgeMavenBase = "https://forge.example";
    settings.neoforgeMavenBase = "https://neo.example";
    EXPECT_EQ(forge_installer_url(settings, "1.20.1", "47.2.0"),
              "https://forge.example/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
    // An empty version is not refused: the hyphens around it stay, which gives 1.20.1- and then
    // 1.20.1--installer.
    EXPECT_EQ(forge_installer_url(settings, "1.20.1", ""),
              "https://forge.example/net/minecraftforge/forge/1.20.1-/forge-1.20.1--installer.jar");
    EXPECT_EQ(neoforge_installer_url(settings, "21.1.77"),
              "https://neo.example/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar");
    // The characters /, ? and # become %2F, %3F and %23 in both places, so a version cannot add a
    // path segment, a query or a fragment.
    EXPECT_EQ(neoforge_installer_url(settings, "a/b?c#d"),
              "https://neo.example/releases/net/neoforged/neoforge/a%2Fb%3Fc%23d/neoforge-a%2Fb%3Fc%23d-installer.jar");
}

}  // namespace
}  // namespace tarnwick::launch
