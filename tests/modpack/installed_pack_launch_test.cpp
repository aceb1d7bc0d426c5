// An installed pack is an instance the launch understands: its metadata names the game and the
// loader, and its mods and overrides are where the game looks for them.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_modrinth.hpp"
#include "fakes/mrpack_builder.hpp"
#include "json/write.hpp"
#include "launch/event_recorder.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/launch_services.hpp"
#include "modpack/install_command.hpp"

namespace tarnwick::modpack {
namespace {

using ::testing::Contains;
using namespace tarnwick::testing;

TEST(InstalledPack, LaunchesWithTheGameAndLoaderItsIndexNames) {
    FakeServer server;
    TempDir data;
    LaunchServices services{server, data.path()};
    Settings settings = services.start();
    FakeModrinth modrinth(server);
    // The same settings go to the install and then to the launch, so the fake address has to be in
    // them before install_modpack runs.
    settings.modrinthApiBase = modrinth.api_base();
    EventRecorder recorder;

    // One string is both hosted and handed to pack_file, so the index entry is built from the very
    // bytes the server sends.
    const std::string mod = fake_bytes(2048, 9);
    const auto url = modrinth.host("/data/m/mods/m.jar", mod);
    modrinth.publish("hills", "Hills",
                     MrpackBuilder()
                         .index(json::to_json_compact(
                             pack_index("Hills", {pack_file("mods/m.jar", url, mod)},
                                        {{"minecraft", kGameVersion}, {"fabric-loader", kFabricLoaderVersion}})))
                         .file("overrides/mode.txt", "3")
                         .bytes());
    InstallOptions options;
    options.temporary_root = data.path();
    const auto installed = install_modpack(settings, recorder.sink(), "hills", "hills.1", options);
    // A fatal check, because installed->instancePath is read below and a failed install has no
    // value to read.
    ASSERT_TRUE(installed.has_value()) << installed.error();

    launch::LaunchOptions launch;
    // The install ran under the job id hills.1; this separate id lets the checks below pick the
    // launch's events out of the shared recorder.
    launch.sessionId = "hills-session";
    launch.instancePath = installed->instancePath;
    launch.ramMb = 512;
    const auto started = launch::launch_instance(settings, recorder.sink(), launch,
                                                 {game::OsName::linux, std::chrono::seconds(20)});
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(
        recorder.wait_for([](const RecordedEvent& event) { return is_final_lifecycle(event, "hills-session"); }));

    // The two escaped bytes are the UTF-8 middle dot. The versions are spelled out here, while the
    // index takes them from kGameVersion and kFabricLoaderVersion, so changing those constants
    // means changing this text.
    EXPECT_THAT(recorder.lines("hills-session", "system"),
                Contains("Launching: Hills (fabric 0.15.11 \xC2\xB7 MC 1.20.1)"));
    // The game's output may still be on its way after its last lifecycle event.
    EXPECT_TRUE(recorder.wait_for([](const RecordedEvent& event) {
        return event.name == "launch:line" && event.value.value("sessionId", "") == "hills-session" &&
               event.value.value("kind", "") == "stdout" && event.value.value("line", "") == "loader fabric";
    }));
    // The expected code 3 is the figure the pack carries in overrides/mode.txt. Calling back()
    // needs at least one event, which the wait for a final one has ensured.
    EXPECT_EQ(recorder.lifecycle("hills-session").back(),
              R"({"sessionId":"hills-session","status":"exited","code":3})");
}

}  // namespace
}  // namespace tarnwick::modpack
