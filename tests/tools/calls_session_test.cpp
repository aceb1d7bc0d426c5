// A game launched, listed and stopped from one `tarnwick-invoke --calls` process, the way a
// script drives the backend without the window.
#include <algorithm>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/fake_server.hpp"
#include "json/write.hpp"
#include "launch/launch_services.hpp"
#include "tool_runner.hpp"

namespace {

using namespace tarnwick::testing;

// The fake services of one launch, and a settings file for the tool that points at them.
class ToolSession : public ::testing::Test {
protected:
    FakeServer server;
    TempDir data;
    // Declared last because it is built from the server and the folder above, which must exist
    // before it and outlive it.
    LaunchServices services{server, data.path()};

    // Starts the services and stores the settings they return, so the file is in place before a
    // test body runs the tool.
    ToolSession() { write_file(settings_file(), tarnwick::json::to_json_compact(services.start())); }
    std::string settings_option() const { return "--settings " + shell_quoted(settings_file().string()); }

private:
    std::filesystem::path settings_file() const { return data.path() / "settings.json"; }
};

// Feeds the tool a script of calls on its input, then checks the printed JSON lines: answers are
// matched by id, events by name.
TEST_F(ToolSession, CallsModeLaunchesListsAndStopsAGameInOneProcess) {
    const auto instance = services.make_instance("Waiting Pack", R"({"minecraft":"1.20.1"})", "wait");

    // The order matters. `waitFor` holds the later calls until the game has printed a line, so the
    // listing finds it running. "dup" reuses the session id while s1 is still alive, and the half
    // second lets it be refused before the kill frees that id. The paths go in as JSON strings
    // with their own quotes, so the placeholders have none.
    const std::string calls = fmt::format(
        R"({{"id":1,"cmd":"launch_instance","args":{{"options":{{"sessionId":"s1","instancePath":{},"ramMb":512}}}}}}
{{"waitFor":"launch:line","match":{{"sessionId":"s1","line":"waiting"}},"timeout":120}}
{{"id":2,"cmd":"running_sessions"}}
{{"id":"dup","cmd":"launch_instance","args":{{"options":{{"sessionId":"s1","instancePath":{},"ramMb":512}}}}}}
{{"wait":0.5}}
{{"id":3,"cmd":"kill_instance","args":{{"sessionId":"s1"}}}}
)",
        tarnwick::json::to_json_compact(instance.string()), tarnwick::json::to_json_compact(instance.string()));
    const auto run = run_invoke("--linger 60 --calls " + settings_option(), calls);

    std::map<std::string, nlohmann::json> answers;
    std::vector<std::string> lifecycle;
    bool waiting_seen = false;
    for (const auto& line : run.lines()) {
        ASSERT_TRUE(line.is_object()) << line.dump();
        // Keyed by the id's JSON text: the number 1 becomes `1`, while the string "dup" keeps its
        // quotes and is looked up as `"dup"` with them.
        if (line.contains("id")) answers[line["id"].dump()] = line;
        // Not filtered by session, so a duplicate launch that did start would add a second
        // "started" and break the exact list expected below.
        if (line.value("event", "") == "launch:lifecycle") lifecycle.push_back(line["payload"]["status"]);
        if (line.value("event", "") == "launch:line" && line["payload"]["line"] == "waiting") waiting_seen = true;
    }
    // Four distinct ids: 1, 2, "dup" and 3. Stopping here matters, as looking up a missing id in
    // the map would quietly add a null answer.
    ASSERT_EQ(answers.size(), 4u) << run.out;
    EXPECT_EQ(answers["1"]["ok"]["sessionId"], "s1") << run.out;
    EXPECT_GT(answers["1"]["ok"]["pid"].get<std::uint64_t>(), 0u);
    // The listing ran before the duplicate was sent, so it must hold just s1, with the pid the
    // launch answered.
    ASSERT_EQ(answers["2"]["ok"].size(), 1u) << run.out;
    EXPECT_EQ(answers["2"]["ok"][0]["sessionId"], "s1");
    EXPECT_EQ(answers["2"]["ok"][0]["pid"], answers["1"]["ok"]["pid"]);
    EXPECT_TRUE(answers["\"dup\""].contains("err")) << run.out;
    EXPECT_EQ(answers["3"]["ok"], nullptr) << run.out;
    EXPECT_TRUE(waiting_seen);
    // The tool stayed until the game was gone: its end was printed before the tool exited.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"started", "killed"})) << run.out;
    EXPECT_EQ(run.status, 1) << "the duplicate launch answered an error";
}

}  // namespace

namespace {

// One launch from the command line with --linger: the tool stays until the game has ended and
// prints the whole session, its last lifecycle event included.
TEST_F(ToolSession, OneLaunchWithLingerShowsTheWholeSession) {
    // The last argument makes the game end with code 3, which the final lifecycle event must
    // report.
    const auto instance = services.make_instance("Short Pack", R"({"minecraft":"1.20.1"})", "3");
    const std::string args = fmt::format(R"({{"options":{{"sessionId":"one","instancePath":{},"ramMb":512}}}})",
                                         tarnwick::json::to_json_compact(instance.string()));
    // The arguments are JSON full of double quotes, so they are quoted again to pass through the
    // shell as one word.
    const auto run = run_invoke("--linger 120 " + settings_option() + " launch_instance " + shell_quoted(args));
    // The tool's status tells whether its call was answered without an error; the game's own code
    // 3 does not show in it.
    EXPECT_EQ(run.status, 0) << run.out;
    const auto lines = run.lines();
    ASSERT_FALSE(lines.empty());
    // Starts one past the end to mean "no answer seen"; the assertion below rules that out before
    // the value is used as an index.
    std::size_t answer_at = lines.size();
    std::vector<std::string> phases;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("ok")) answer_at = i;
        if (lines[i].value("event", "") == "launch:install") phases.push_back(lines[i]["payload"]["phase"]);
    }
    ASSERT_LT(answer_at, lines.size()) << run.out;
    EXPECT_EQ(lines[answer_at]["ok"]["sessionId"], "one");
    EXPECT_FALSE(phases.empty()) << "the installation's progress is printed too";
    const auto& last = lines.back();
    EXPECT_EQ(last["event"], "launch:lifecycle") << run.out;
    // Compares the whole payload, so an extra or missing field fails as well as a wrong code.
    EXPECT_EQ(last["payload"], nlohmann::json::parse(R"({"sessionId":"one","status":"exited","code":3})")) << run.out;
}

}  // namespace

namespace {

// A Forge and a NeoForge instance from one process: each installer fetched and run, each loader
// starting the game, every console line and lifecycle event printed.
TEST_F(ToolSession, ForgeAndNeoForgeInstancesLaunchThroughTheTool) {
    // Forge's installer path needs the game version and the loader version, NeoForge's only the
    // loader version.
    services.serve_installer(LaunchServices::forge_installer_path(kGameVersion, kForgeVersion));
    services.serve_installer(LaunchServices::neoforge_installer_path(kNeoForgeVersion));
    services.set_installer_mode("install");
    const auto forge = services.make_instance("Forge Pack", fmt::format(R"({{"minecraft":"{}","forge":"{}"}})",
                                                                        kGameVersion, kForgeVersion));
    const auto neoforge = services.make_instance("NeoForge Pack", fmt::format(R"({{"minecraft":"{}","neoforge":"{}"}})",
                                                                              kGameVersion, kNeoForgeVersion));
    // Nothing waits between the two launches, so their installs and games may overlap and their
    // lines may come mixed.
    const std::string calls = fmt::format(
        R"({{"id":"forge","cmd":"launch_instance","args":{{"options":{{"sessionId":"f1","instancePath":{},"ramMb":512}}}}}}
{{"id":"neoforge","cmd":"launch_instance","args":{{"options":{{"sessionId":"n1","instancePath":{},"ramMb":512}}}}}}
)",
        tarnwick::json::to_json_compact(forge.string()), tarnwick::json::to_json_compact(neoforge.string()));
    const auto run = run_invoke("--linger 120 --calls " + settings_option(), calls);
    EXPECT_EQ(run.status, 0) << run.out;

    // Sorted by session id, which keeps the order within each session whatever the mix between
    // them.
    std::map<std::string, std::vector<std::string>> lines, lifecycle;
    for (const auto& line : run.lines()) {
        if (line.value("event", "") == "launch:line") {
            lines[line["payload"]["sessionId"]].push_back(line["payload"]["line"]);
        } else if (line.value("event", "") == "launch:lifecycle") {
            lifecycle[line["payload"]["sessionId"]].push_back(line["payload"]["status"]);
        }
    }
    // Each row holds a session, the line its loader prints at boot and the heading of its
    // installer's output.
    for (const auto& [session, boot, tail] :
         {std::tuple{"f1", "forge boot on linux", "Forge installer output (tail):\n"},
          std::tuple{"n1", "neoforge boot on linux", "NeoForge installer output (tail):\n"}}) {
        // A session that printed nothing gives an empty list here, so the checks below fail
        // instead of throwing.
        const auto& seen = lines[session];
        EXPECT_NE(std::find(seen.begin(), seen.end(), boot), seen.end()) << run.out;
        EXPECT_NE(std::find(seen.begin(), seen.end(), "module path ok"), seen.end()) << run.out;
        // The newline belongs to the prefix: heading and installer output arrive as one
        // `launch:line` event, so only its start can be compared. Matching at the start also keeps
        // "Forge installer" from being found inside "NeoForge installer".
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return l.starts_with(tail); }));
        EXPECT_EQ(lifecycle[session], (std::vector<std::string>{"started", "exited"})) << run.out;
    }
}

}  // namespace
