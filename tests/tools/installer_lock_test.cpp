// Two launcher processes sharing one game cache: a loader version is installed by one of them at
// a time, and the other finds it installed.
#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "json/write.hpp"
#include "launch/launch_services.hpp"
#include "tool_runner.hpp"

namespace {

using namespace tarnwick::testing;

TEST(InstallerLock, TwoProcessesNeverRunTheInstallerOfOneVersionAtOnce) {
    FakeServer server;
    TempDir data;
    TempDir marks;
    LaunchServices services{server, data.path()};
    const auto settings_file = data.path() / "settings.json";
    write_file(settings_file, tarnwick::json::to_json_compact(services.start()));
    services.serve_installer(LaunchServices::forge_installer_path(kGameVersion, kForgeVersion));
    services.set_installer_mode("install");
    const auto instance = services.make_instance("Forge Pack", fmt::format(R"({{"minecraft":"{}","forge":"{}"}})",
                                                                           kGameVersion, kForgeVersion));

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

}  // namespace
