#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "json/write.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch_fixture.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace tarnwick::testing;

TEST_F(LaunchPipeline, AVanillaInstanceRunsWithItsConsoleAndExitCode) {
    const auto instance = services.make_instance("Vanilla Pack", R"({"title":"My Pack","minecraft":"1.20.1"})", "7");
    auto launch_options = options("pack.1", instance);
    launch_options.username = "Steve";
    launch_options.accessToken = "very-secret-token";
    launch_options.ramMb = 513;

    auto result = launch(launch_options);
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("pack.1");
    wait_for_line("pack.1", "exiting 7");

    const auto canonical = std::filesystem::canonical(instance).string();
    EXPECT_EQ(result->sessionId, "pack.1");
    EXPECT_EQ(result->instancePath, canonical);
    EXPECT_GT(result->pid, 0u);
    EXPECT_THAT(result->command, StartsWith("java -Djava.library.path="));
    EXPECT_THAT(result->command, HasSubstr("--accessToken *** --userType msa"));
    EXPECT_THAT(result->command, Not(HasSubstr("very-secret-token")));

    const auto spawning = fmt::format("Spawning: {}", result->command.substr(0, 280));
    EXPECT_THAT(opening("pack.1"),
                ElementsAre("Launching: My Pack (vanilla \xC2\xB7 MC 1.20.1)", "Java: java", "Memory: 513 MB heap",
                            "Player: Steve",
                            fmt::format("Ensuring Minecraft client + libraries + assets are cached{}", kEllipsis),
                            "install manifest", "install client", "install libraries", "install assets",
                            fmt::format("Minecraft cache ready. Building launch command{}", kEllipsis), spawning,
                            "started"));

    // The game got the real token (it prints its arguments, masked on their way to the page),
    // its library on the class path, and the instance folder as its working folder.
    EXPECT_THAT(recorder.lines("pack.1", "stdout"),
                ElementsAre("cwd=" + canonical, "arg=--username", "arg=Steve", "arg=--uuid",
                            "arg=00000000000000000000000000000000", "arg=--version", "arg=1.20.1", "arg=--gameDir",
                            "arg=" + canonical, "arg=--accessToken", "arg=***", "arg=--userType", "arg=msa",
                            kLibraryLine, "crlf line", "bad \xEF\xBF\xBD byte", "exiting 7"));
    EXPECT_THAT(recorder.lines("pack.1", "stderr"), ElementsAre("to stderr"));
    EXPECT_EQ(recorder.lifecycle("pack.1").back(), R"({"sessionId":"pack.1","status":"exited","code":7})");
    for (const auto& event : recorder.events()) EXPECT_THAT(event.payload, Not(HasSubstr("very-secret-token")));
}

TEST_F(LaunchPipeline, AFabricInstanceRunsTheLoaderAndCanBeStopped) {
    const auto instance = services.make_instance(
        "Fabric", fmt::format(R"({{"minecraft":"1.20.1","fabric":"{}"}})", kFabricLoaderVersion), "wait");
    auto result = launch(options("fabric.1", instance));
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_line("fabric.1", "waiting");

    EXPECT_THAT(install_steps("modloader"),
                ElementsAre("0/1 Fetching Fabric loader 0.15.11", "0/1 tarnwick.test:fabric-knot:1.0",
                            "1/1 Fabric loader ready"));
    EXPECT_THAT(opening("fabric.1"),
                Contains(fmt::format("Layering Fabric loader 0.15.11 on top of MC 1.20.1{}", kEllipsis)));
    EXPECT_THAT(opening("fabric.1").front(), "Launching: Fabric (fabric 0.15.11 \xC2\xB7 MC 1.20.1)");
    EXPECT_TRUE(std::filesystem::exists(data.path() /
                                        "minecraft-cache/libraries/tarnwick/test/fabric-knot/1.0/fabric-knot-1.0.jar"));
    auto stdout_lines = recorder.lines("fabric.1", "stdout");
    ASSERT_FALSE(stdout_lines.empty());
    EXPECT_EQ(stdout_lines.front(), "loader fabric");
    EXPECT_THAT(stdout_lines, Contains("arg=--loaderArg"));
    EXPECT_THAT(stdout_lines, Contains(kLibraryLine));
    EXPECT_THAT(result->command, HasSubstr(" tarnwick.testloader.Knot --username Player "));

    // Running: listed, a second launch under its id refused before any line, then stopped.
    EXPECT_EQ(json::to_json_compact(running_sessions()),
              fmt::format(R"([{{"sessionId":"fabric.1","pid":{}}}])", result->pid));
    const auto events_before = recorder.events().size();
    auto duplicate = launch(options("fabric.1", instance));
    EXPECT_EQ(duplicate.error(), "session fabric.1 already running");
    EXPECT_EQ(recorder.events().size(), events_before);

    ASSERT_TRUE(kill_instance("fabric.1").has_value());
    wait_for_end("fabric.1");
    EXPECT_EQ(recorder.lifecycle("fabric.1").back(), R"({"sessionId":"fabric.1","status":"killed"})");
    EXPECT_THAT(running_sessions(), IsEmpty());
    EXPECT_EQ(kill_instance("fabric.1").error(), "session not running");
}

TEST_F(LaunchPipeline, AQuiltInstanceWithoutALoaderVersionChoosesOne) {
    const auto instance = services.make_instance("Quilt", R"({"minecraft":"1.20.1","quilt":""})");
    auto result = launch(options("quilt.1", instance));
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("quilt.1");
    wait_for_line("quilt.1", "exiting 0");

    EXPECT_THAT(opening("quilt.1"), Contains(fmt::format("Layering Quilt loader  on top of MC 1.20.1{}", kEllipsis)));
    EXPECT_THAT(install_steps("modloader"),
                ElementsAre("0/1 Resolving Quilt loader", "0/1 Fetching Quilt loader 0.26.0",
                            "0/1 tarnwick.test:quilt-knot:1.0", "1/1 Quilt loader ready"));
    EXPECT_EQ(recorder.lines("quilt.1", "stdout").front(), "loader quilt");
    EXPECT_EQ(recorder.lifecycle("quilt.1").back(), R"({"sessionId":"quilt.1","status":"exited","code":0})");
    // The choice is not written back.
    EXPECT_EQ(read_file(instance / "tarnwick-pack.json"), R"({"minecraft":"1.20.1","quilt":""})");
}

TEST_F(LaunchPipeline, RefusalsBeforeTheGameStarts) {
    struct Case {
        std::string name, pack_meta, error;
        bool console_lines;
    };
    const std::vector<Case> cases{
        {"nometa", "", std::string(kMissingMinecraftVersion), false},
        {"malformed", R"({"minecraft":"1.20.1",)", std::string(kMissingMinecraftVersion), false},
        {"duplicate", R"({"minecraft":"1.20.1","minecraft":"1.20.1"})", std::string(kMissingMinecraftVersion), false},
        {"empty", R"({"minecraft":""})", "mc install: Minecraft version  not found in Mojang manifest", true},
        {"unknown", R"({"minecraft":"9.9"})", "mc install: Minecraft version 9.9 not found in Mojang manifest", true},
        {"escape", R"({"minecraft":"../../x"})",
         "mc install: refused Minecraft version \"../../x\" from tarnwick-pack.json: a version must be one plain name",
         true},
        {"forge", R"({"minecraft":"1.20.1","forge":"../47.2.0"})",
         "forge install: refused Forge version \"../47.2.0\" from tarnwick-pack.json: a version must be one plain name",
         true},
        {"neoforge", R"({"minecraft":"1.20.1","neoforge":"20.4.1/.."})",
         "neoforge install: refused NeoForge version \"20.4.1/..\" from tarnwick-pack.json: a version must be one plain "
         "name",
         true},
        {"badfabric", R"({"minecraft":"1.20.1","fabric":"0.0.1"})",
         fmt::format("fabric install: fabric profile http: HTTP status client error (404 Not Found) for url ({})",
                     server.url("/fabric/v2/versions/loader/1.20.1/0.0.1/profile/json")),
         true},
    };
    for (const auto& c : cases) {
        const auto instance = services.make_instance(c.name, c.pack_meta);
        if (c.pack_meta.empty()) std::filesystem::remove(instance / "tarnwick-pack.json");
        auto result = launch(options("refused." + c.name, instance));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(recorder.lines("refused." + c.name, "system").empty(), !c.console_lines) << c.name;
        EXPECT_THAT(recorder.lifecycle("refused." + c.name), IsEmpty());
    }
    EXPECT_THAT(running_sessions(), IsEmpty());

    // Both Fabric and Forge: the Forge label is shown, Fabric is layered.
    const auto both = services.make_instance("both", R"({"minecraft":"1.20.1","fabric":"0.0.2","forge":"47"})");
    auto layered = launch(options("both", both));
    EXPECT_THAT(layered.error(), StartsWith("fabric install: fabric profile http: "));
    EXPECT_EQ(recorder.lines("both", "system").front(), "Launching: both (forge 47 \xC2\xB7 MC 1.20.1)");
}

TEST_F(LaunchPipeline, AStopWhileTheLaunchPreparesEndsItBeforeTheGameStarts) {
    // The game's library is held at the server: the launch is still installing when Stop comes.
    // The deadline is far past the patience below, so only a launch that ends its transfers
    // answers in time.
    run_options.request_deadline = std::chrono::seconds(120);
    const auto gate = std::make_shared<FakeGate>();
    const std::string library = "/libraries/tarnwick/test/greeting/1.0/greeting-1.0.jar";
    FakeReply held = FakeReply::text(read_file(game_jars().library));
    held.gate = gate;
    server.route("GET", library, held);
    const auto instance = services.make_instance("Stopped", R"({"minecraft":"1.20.1"})", "wait");

    auto answer = std::async(std::launch::async, [&] { return launch(options("stop.1", instance)); });
    const OpenGateAtEnd open_at_end{gate};  // before the answer is waited for at the end, whatever failed
    while (server.hits(library) == 0 && answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    ASSERT_EQ(server.hits(library), 1u);
    EXPECT_THAT(running_sessions(), IsEmpty());
    ASSERT_TRUE(kill_instance("stop.1").has_value());
    EXPECT_EQ(kill_instance("stop.1").error(), "kill already requested");

    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(gate->is_open());
    const auto result = answer.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "launch stopped before the game started");
    // No game: nothing started, nothing listed, nothing left to stop.
    EXPECT_THAT(recorder.lifecycle("stop.1"), IsEmpty());
    EXPECT_THAT(opening("stop.1"), Not(Contains(StartsWith("Spawning: "))));
    EXPECT_THAT(running_sessions(), IsEmpty());
    EXPECT_EQ(kill_instance("stop.1").error(), "session not running");

    // The next launch under the id is not stopped by the earlier request.
    gate->open();
    auto again = launch(options("stop.1", instance));
    ASSERT_TRUE(again.has_value()) << again.error();
    wait_for_line("stop.1", "waiting");
    ASSERT_TRUE(kill_instance("stop.1").has_value());
    wait_for_end("stop.1");
}

TEST_F(LaunchPipeline, AStopEndsAMetadataRequestWhereItStands) {
    // In the order a launch asks: each case's earlier requests are answered, its own is held.
    struct Case {
        std::string name, path, pack_meta;
    };
    const std::vector<Case> cases{
        {"manifest", "/mc/game/version_manifest_v2.json", R"({"minecraft":"1.20.1"})"},
        {"description", "/packages/1.20.1.json", R"({"minecraft":"1.20.1"})"},
        {"fabric-list", "/fabric/v2/versions/loader/1.20.1", R"({"minecraft":"1.20.1","fabric":""})"},
        {"fabric-profile", fmt::format("/fabric/v2/versions/loader/1.20.1/{}/profile/json", kFabricLoaderVersion),
         fmt::format(R"({{"minecraft":"1.20.1","fabric":"{}"}})", kFabricLoaderVersion)},
        {"quilt-list", "/quilt/v3/versions/loader/1.20.1", R"({"minecraft":"1.20.1","quilt":""})"},
        {"quilt-profile", fmt::format("/quilt/v3/versions/loader/1.20.1/{}/profile/json", kQuiltLoaderVersion),
         fmt::format(R"({{"minecraft":"1.20.1","quilt":"{}"}})", kQuiltLoaderVersion)},
    };
    for (const auto& c : cases) {
        services.start();  // every answer served again, the earlier cases' held ones too
        expect_a_stop_to_end_the_held_request(c.path, "held." + c.name,
                                              services.make_instance("held-" + c.name, c.pack_meta));
        EXPECT_THAT(running_sessions(), IsEmpty());
    }
}

TEST_F(LaunchPipeline, TheInstanceCheckAndTheJavaStart) {
    auto outside = launch(options("outside", data.path()));
    EXPECT_EQ(outside.error(), "instance path must live under the launcher instance dir");
    auto relative = launch(options("relative", "instances/x"));
    EXPECT_EQ(relative.error(), "instance_path must be absolute");

    const auto instance = services.make_instance("nojava", R"({"minecraft":"1.20.1"})");
    auto launch_options = options("nojava", instance);
    launch_options.javaPath = (data.path() / "no-java-here").string();
    auto result = launch(launch_options);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), StartsWith("failed to spawn java: "));
    EXPECT_THAT(recorder.lines("nojava", "system"), Contains(fmt::format("Java: {}", *launch_options.javaPath)));
    EXPECT_THAT(recorder.lifecycle("nojava"), IsEmpty());
}

TEST_F(LaunchPipeline, PathArgumentsAreTheFoldersOwnBytes) {
    namespace fs = std::filesystem;
    // A data folder and an instance folder whose names are not UTF-8 (Latin-1 text, a stray byte).
    const fs::path data_dir = data.path() /
                              "donn\xE9"
                              "es";
    settings.dataDir = data_dir.string();
    const fs::path folder = data_dir / "instances" / "Pack \xFF";
    write_file(folder / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    // A Java stand-in that keeps the arguments it was given and the folder it runs in.
    const auto record = data.path() / "arguments.bin";
    const auto java = data.path() / "java-stand-in";
    write_file(java, fmt::format("#!/bin/sh\nprintf '%s\\0' \"$@\" > '{0}'\npwd -P > '{0}.cwd'\n", record.string()));
    fs::permissions(java, fs::perms::owner_all);

    auto launch_options = options("bytes", folder);
    launch_options.javaPath = java.string();
    auto result = launch(launch_options);
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("bytes");

    const auto canonical = fs::canonical(folder);
    std::vector<std::string> arguments;
    const auto recorded = read_file(record);
    for (std::size_t at = 0; at < recorded.size();) {
        const auto end = recorded.find('\0', at);
        arguments.push_back(recorded.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(read_file(record.string() + ".cwd"), canonical.native() + "\n");
    const auto game_dir = std::ranges::find(arguments, "--gameDir");
    ASSERT_NE(game_dir, arguments.end());
    ASSERT_NE(game_dir + 1, arguments.end());
    EXPECT_EQ(game_dir[1], canonical.native());
    // The cache's paths too: the natives folder and every class path entry are found by these bytes.
    const auto natives = std::ranges::find_if(arguments, [](const std::string& argument) {
        return argument.starts_with("-Djava.library.path=");
    });
    ASSERT_NE(natives, arguments.end());
    EXPECT_TRUE(natives->starts_with("-Djava.library.path=" + data_dir.native())) << *natives;
    const auto class_path = std::ranges::find(arguments, "-cp");
    ASSERT_NE(class_path, arguments.end());
    ASSERT_NE(class_path + 1, arguments.end());
    for (std::size_t at = 0; at <= class_path[1].size();) {
        const auto end = std::min(class_path[1].find(':', at), class_path[1].size());
        const fs::path entry = class_path[1].substr(at, end - at);
        EXPECT_TRUE(fs::is_regular_file(entry)) << entry;
        at = end + 1;
    }
    // What the page is shown stays text.
    EXPECT_EQ(result->instancePath, path_text(canonical));
    EXPECT_TRUE(is_valid_utf8(result->command));
    EXPECT_THAT(result->command, HasSubstr("--gameDir " + path_text(canonical)));
    EXPECT_THAT(recorder.lines("bytes", "system"), Contains(StartsWith("Spawning: " + java.string() + " ")));
}

TEST_F(LaunchPipeline, LoaderProfilesFromTheServiceAreChecked) {
    const auto refuse = [&](const std::string& library, const std::string& expected_start) {
        server.route("GET", "/fabric/v2/versions/loader/1.20.1/9.9/profile/json",
                     FakeReply::json(fmt::format(R"({{"mainClass":"x","libraries":[{}]}})", library)));
        const auto instance = services.make_instance("checked", R"({"minecraft":"1.20.1","fabric":"9.9"})");
        auto result = launch(options("checked", instance));
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), StartsWith(expected_start)) << library;
    };
    refuse(R"({"name":"evil:..:1","url":")" + server.url("/maven/") + R"("})",
           "fabric install: refused loader library path");
    refuse(R"({"name":"a:b:1","url":"file:///etc/"})",
           "fabric install: loader library: refused address file:///etc/a/b/1/b-1.jar: only http and https");
    refuse(R"({"name":"a:b:1"})", "fabric install: download http " + server.url("/central/a/b/1/b-1.jar"));
    EXPECT_FALSE(std::filesystem::exists(data.path() / "minecraft-cache/etc"));
}

}  // namespace
}  // namespace tarnwick::launch
