// Two launcher processes sharing one game cache: a loader version is installed by one of them at
// a time, and the other finds it installed; an installer never outlives its launcher, nor frees
// the version for another launcher while it runs.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "json/write.hpp"
#include "launch/launch_services.hpp"
#include "platform/child_process.hpp"
#include "platform/file_lock.hpp"
#include "tool_runner.hpp"

namespace {

using namespace tarnwick::testing;

// The fake services of a Forge launch, a settings file for the tool that points at them, and a
// Forge instance.
struct InstallerLock : ::testing::Test {
    FakeServer server;
    TempDir data;
    LaunchServices services{server, data.path()};
    std::filesystem::path settings_file = data.path() / "settings.json";
    std::filesystem::path instance;

    InstallerLock() {
        write_file(settings_file, tarnwick::json::to_json_compact(services.start()));
        services.serve_installer(LaunchServices::forge_installer_path(kGameVersion, kForgeVersion));
        instance = services.make_instance("Forge Pack", fmt::format(R"({{"minecraft":"{}","forge":"{}"}})",
                                                                    kGameVersion, kForgeVersion));
    }
};

TEST_F(InstallerLock, TwoProcessesNeverRunTheInstallerOfOneVersionAtOnce) {
    TempDir marks;
    services.set_installer_mode("install");

    // The launch's `java`: as an installer it notes whether another installer is running while
    // it takes its time, then installs; as the game it is the real one.
    const auto java = marks.path() / "java";
    write_file(java, fmt::format(R"(#!/bin/sh
case " $* " in
  *" --installClient "*)
    mkdir '{0}/running' 2>/dev/null || echo overlap >> '{0}/overlaps'
    echo run >> '{0}/runs'
    sleep 5
    rmdir '{0}/running' 2>/dev/null
    ;;
esac
exec java "$@"
)",
                                 marks.path().string()));
    ::chmod(java.c_str(), 0755);

    const auto launch = [&](const std::string& session) {
        const std::string args = fmt::format(
            R"({{"options":{{"sessionId":"{}","instancePath":{},"ramMb":512,"javaPath":{}}}}})", session,
            tarnwick::json::to_json_compact(instance.string()), tarnwick::json::to_json_compact(java.string()));
        return run_invoke("--linger 120 --settings " + shell_quoted(settings_file.string()) + " launch_instance " +
                          shell_quoted(args));
    };
    ToolRun first, second;
    {
        std::jthread a([&] { first = launch("one"); });
        std::jthread b([&] { second = launch("two"); });
    }
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_FALSE(std::filesystem::exists(marks.path() / "overlaps"));
    EXPECT_EQ(read_file(marks.path() / "runs"), "run\n");
    EXPECT_EQ(services.installer_runs(), 1u);
}

// A process the test did not start, named for good by a pidfd (its pid may be used again once it
// is gone), and killed when the test ends, whatever the test found.
class WatchedProcess {
public:
    explicit WatchedProcess(int pid) : pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~WatchedProcess() {
        if (pidfd_ < 0) return;
        (void)::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        ::close(pidfd_);
    }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;
    bool watching() const { return pidfd_ >= 0; }
    // Whether it has ended (a zombie included) within `bound`.
    bool ended_within(std::chrono::milliseconds bound) const {
        pollfd ended{pidfd_, POLLIN, 0};
        return ::poll(&ended, 1, static_cast<int>(bound.count())) == 1;
    }

private:
    int pidfd_;
};

// A launcher that ends while its installer runs: the installer goes with it, the version's lock
// is not free while the installer still runs, and the next launch installs the version alone.
struct InstallerOfAnEndedLauncher : InstallerLock {
    std::filesystem::path cache = data.path() / "minecraft-cache";

    std::optional<std::filesystem::path> java_path;  // none: the launch's own choice

    InstallerOfAnEndedLauncher() { services.set_installer_mode("hang"); }  // writes its pid, then sleeps

    std::string launch_args(const std::string& session) const {
        const std::string java = java_path ? fmt::format(R"(,"javaPath":{})",
                                                         tarnwick::json::to_json_compact(java_path->string()))
                                           : "";
        return fmt::format(R"({{"options":{{"sessionId":"{}","instancePath":{},"ramMb":512{}}}}})", session,
                           tarnwick::json::to_json_compact(instance.string()), java);
    }
    std::string launch_call(const std::string& session) const {
        return fmt::format(R"({{"id":1,"cmd":"launch_instance","args":{}}})", launch_args(session));
    }
    std::string invoke() const { return std::string(TARNWICK_BINARY_DIR) + "/tarnwick-invoke"; }

    // The running installer's pid, once it has written it.
    int installer_pid() const {
        const auto pid_file = cache / "fake-installer.pid";
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::error_code missing;
        while ((std::filesystem::file_size(pid_file, missing) == 0 || missing) &&
               std::chrono::steady_clock::now() < patience) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return missing ? 0 : std::stoi(read_file(pid_file));
    }

    // Once its launcher has ended.
    void expect_the_installer_to_go(int pid, const WatchedProcess& installer) {
        const auto lock_file = cache / "forge-installers" /
                               fmt::format("forge-{}-{}-installer.jar.lock", kGameVersion, kForgeVersion);
        // Whenever the lock is free, the installer is gone, or its last threads are leaving the
        // kernel (its main thread a zombie already): its files are closed before the end of its
        // last thread is reported.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < until) {
            ended = installer.ended_within(std::chrono::milliseconds(0));
            auto taken = tarnwick::platform::FileLock::try_acquire(lock_file);
            ASSERT_TRUE(taken.has_value()) << taken.error();
            if (taken->has_value()) {
                EXPECT_TRUE(ended || process_ends(pid, std::chrono::milliseconds(0)))
                    << "the lock was free while the installer ran on";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(installer.ended_within(std::chrono::seconds(20))) << "the installer outlived its launcher";

        services.set_installer_mode("install");
        const auto next = run_invoke("--linger 120 --settings " + shell_quoted(settings_file.string()) +
                                     " launch_instance " + shell_quoted(launch_args("next")));
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        EXPECT_EQ(services.installer_runs(), 2u);
    }
};

// Kills the launcher while its installer runs.
void kill_the_launcher_during_its_install(InstallerOfAnEndedLauncher& test) {
    tarnwick::platform::ChildSpec tool;
    tool.program = test.invoke();
    tool.arguments = {"--settings", test.settings_file.string(), "launch_instance", test.launch_args("killed")};
    auto launcher = tarnwick::platform::start_child(tool);
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    std::jthread drain_out([&] {
        tarnwick::platform::PipeLineReader reader{launcher->stdout_pipe.get()};
        while (tarnwick::platform::read_line(reader)) {
        }
    });
    std::jthread drain_err([&] {
        tarnwick::platform::PipeLineReader reader{launcher->stderr_pipe.get()};
        while (tarnwick::platform::read_line(reader)) {
        }
    });
    const int pid = test.installer_pid();
    ASSERT_GT(pid, 0) << "the installer never ran";
    const WatchedProcess installer(pid);
    ASSERT_TRUE(installer.watching());

    tarnwick::platform::request_stop(*launcher);  // SIGKILL: nothing of the launcher's own runs
    auto killed = tarnwick::platform::wait_child(*launcher);
    ASSERT_TRUE(killed.has_value()) << killed.error();
    EXPECT_EQ(killed->status.signal, SIGKILL);
    test.expect_the_installer_to_go(pid, installer);
}

TEST_F(InstallerOfAnEndedLauncher, AKilledLaunchersInstallerGoesWithIt) { kill_the_launcher_during_its_install(*this); }

// A `javaPath` that runs java as its child, without exec: the installer's java is not the
// process the launcher started, and goes with the launcher all the same.
TEST_F(InstallerOfAnEndedLauncher, AWrappedInstallerGoesWithAKilledLauncher) {
    TempDir tools;
    java_path = tools.path() / "java-wrapper";
    write_file(*java_path, "#!/bin/sh\njava \"$@\"\n");
    ::chmod(java_path->c_str(), 0755);
    kill_the_launcher_during_its_install(*this);
}

// The tool ends on its own, its launch unanswered, once its input has ended and it has lingered;
// the window's close ends the process the same way.
TEST_F(InstallerOfAnEndedLauncher, AnInstallerGoesWithALauncherThatEndsOnItsOwn) {
    TempDir scratch;
    const auto command = fmt::format("exec '{}' --linger 0.2 --calls --settings {} >'{}' 2>&1", invoke(),
                                     shell_quoted(settings_file.string()), (scratch.path() / "out").string());
    std::FILE* input = ::popen(command.c_str(), "w");
    ASSERT_NE(input, nullptr);
    const auto call = launch_call("own-end") + "\n";
    std::fwrite(call.data(), 1, call.size(), input);
    std::fflush(input);
    const int pid = installer_pid();
    const WatchedProcess installer(pid);
    const int status = ::pclose(input);  // the input ends: the tool lingers, then ends
    ASSERT_GT(pid, 0) << "the installer never ran: " << read_file(scratch.path() / "out");
    ASSERT_TRUE(installer.watching());
    EXPECT_TRUE(WIFEXITED(status)) << status;
    expect_the_installer_to_go(pid, installer);
}

}  // namespace
