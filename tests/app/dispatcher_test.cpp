/*
 * Pins down how the command dispatcher behaves towards the page: which names it takes, on which
 * thread it answers, the exact texts for bad arguments, and what an exception in a command turns
 * into. Most tests go through call_command, which blocks until one answer is there, with settings
 * that point to a temporary data folder. The last test needs two calls open at once, so it builds
 * its calls by hand and records the order of their answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "dispatch_support.hpp"
#include "fakes/fake_server.hpp"
#include "support.hpp"

namespace {

using tarnwick::Settings;
using tarnwick::testing::call_command;

// The order counts as well as the names, because the list is compared element by element with what
// the dispatcher reports. A new command has to be added at the same position in both.
const char* const kAllCommands[] = {
    "system_info",
    "detect_java",
    "instance_dir",
    "ensure_instance_dir",
    "mc_auth_begin",
    "mc_auth_poll",
    "mc_auth_cached",
    "mc_auth_refresh",
    "mc_auth_clear",
    "create_vanilla_instance",
    "read_instance_manifest",
    "add_mod_to_instance",
    "remove_mod_from_instance",
    "install_modpack",
    "cancel_install",
    "launch_instance",
    "running_sessions",
    "kill_instance",
};

class Dispatcher : public ::testing::Test {
protected:
    tarnwick::testing::TempDir data;
    // The folder member is declared first, so it exists when this initializer asks for its path,
    // and it is destroyed after the settings.
    Settings settings = [&] {
        Settings s;
        s.dataDir = data.path().string();
        return s;
    }();
};

TEST_F(Dispatcher, MatchesExactlyTheEighteenNames) {
    for (const char* name : kAllCommands) {
        // Empty arguments are enough here. Several of these commands reject them, but a rejected
        // call still counts as taken.
        auto outcome = call_command(settings, name, "{}");
        EXPECT_TRUE(outcome.known) << name;
    }
    // Near misses in letter case, trailing characters, a missing underscore, a shortened name and
    // the empty name: the match has to be exact, with no trimming and no prefix matching.
    for (const char* name : {"Launch_instance", "launch_instance ", "launchinstance", "system_info\n", "", "plugin:x",
                             "kill", "running_sessions_", "SYSTEM_INFO"}) {
        EXPECT_FALSE(call_command(settings, name, "{}").known) << "'" << name << "'";
    }
    EXPECT_EQ(tarnwick::command_not_found_text("Launch_instance"), "Command Launch_instance not found");
    EXPECT_THAT(tarnwick::command_names(), ::testing::ElementsAreArray(kAllCommands));
}

TEST_F(Dispatcher, ImmediateCommandsAnswerBeforeReturningTasksOnAWorker) {
    auto info = call_command(settings, "system_info");
    EXPECT_TRUE(info.answered_before_return);
    EXPECT_EQ(info.answered_on, std::this_thread::get_id());
    // Only the thread is checked. Whether the answer came before the dispatcher returned depends
    // on timing for a worker, and the result for this made-up session is not the point.
    auto task = call_command(settings, "kill_instance", R"({"sessionId":"s"})");
    EXPECT_NE(task.answered_on, std::this_thread::get_id());
}

// One call with the error text it must give. The test for well-formed arguments leaves the text
// empty and does not read it.
struct ArgumentCase {
    const char* command;
    std::string args;
    std::string expected_error;
};

TEST_F(Dispatcher, ArgumentFailuresHaveTheirExactTexts) {
    // Notable cases: an array payload counts as having no keys, and with both keys missing "slug"
    // is reported before "jobId". "ramMb" must be an integer from 0 to 4294967295, so -1 and
    // 4294967296 are invalid values, while 2048.0 is an invalid type although it is whole. Options
    // may also come as an array in field order: three elements are too many for removing a mod,
    // and one is too few for adding one.
    const ArgumentCase cases[] = {
        {"kill_instance", "{}",
         "invalid args `sessionId` for command `kill_instance`: command kill_instance missing required key sessionId"},
        {"kill_instance", "[\"s\"]",
         "invalid args `sessionId` for command `kill_instance`: command kill_instance missing required key sessionId"},
        {"kill_instance", R"({"sessionId":null})",
         "invalid args `sessionId` for command `kill_instance`: invalid type: null, expected a string"},
        {"detect_java", R"({"customPath":5})",
         "invalid args `customPath` for command `detect_java`: invalid type: integer `5`, expected a string"},
        {"install_modpack", "{}",
         "invalid args `slug` for command `install_modpack`: command install_modpack missing required key slug"},
        {"install_modpack", R"({"slug":"pack"})",
         "invalid args `jobId` for command `install_modpack`: command install_modpack missing required key jobId"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i"}})",
         "invalid args `options` for command `launch_instance`: missing field `ramMb`"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":-1}})",
         "invalid args `options` for command `launch_instance`: invalid value: integer `-1`, expected u32"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":4294967296}})",
         "invalid args `options` for command `launch_instance`: invalid value: integer `4294967296`, expected u32"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":2048.5}})",
         "invalid args `options` for command `launch_instance`: invalid type: floating point `2048.5`, expected u32"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":2048.0}})",
         "invalid args `options` for command `launch_instance`: invalid type: floating point `2048.0`, expected u32"},
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":"2048"}})",
         "invalid args `options` for command `launch_instance`: invalid type: string \"2048\", expected u32"},
        {"launch_instance", "{}",
         "invalid args `options` for command `launch_instance`: command launch_instance missing required key options"},
        {"create_vanilla_instance", R"({"options":null})",
         "invalid args `options` for command `create_vanilla_instance`: invalid type: null, expected struct "
         "CreateVanillaOptions"},
        {"remove_mod_from_instance", R"({"options":["/i","mods/a.jar","x"]})",
         "invalid args `options` for command `remove_mod_from_instance`: invalid length 3, expected fewer elements in "
         "array"},
        {"add_mod_to_instance", R"({"options":["/i"]})",
         "invalid args `options` for command `add_mod_to_instance`: invalid length 1, expected struct AddModOptions with "
         "5 elements"},
        {"add_mod_to_instance", R"({"options":{"instancePath":"/i","projectId":"p","versionId":7}})",
         "invalid args `options` for command `add_mod_to_instance`: invalid type: integer `7`, expected a string"},
        {"mc_auth_poll", "{}",
         "invalid args `deviceCode` for command `mc_auth_poll`: command mc_auth_poll missing required key deviceCode"},
    };
    // The checks do not stop at the first mismatch, so one run shows every case that differs,
    // labelled with its command and arguments.
    for (const auto& c : cases) {
        auto outcome = call_command(settings, c.command, c.args);
        EXPECT_FALSE(outcome.ok) << c.command << " " << c.args;
        EXPECT_EQ(outcome.text, c.expected_error) << c.command << " " << c.args;
    }
}

TEST_F(Dispatcher, WellFormedArgumentsReachTheBody) {
    // These read; what they answer is the body's business, never an argument failure.
    const ArgumentCase cases[] = {
        {"launch_instance", R"({"options":{"sessionId":"s","instancePath":"/i","ramMb":4294967295},"app":1})", ""},
        {"create_vanilla_instance", R"({"options":{"name":"n","mcVersion":"1.20.4","Loader":"fabric"}})", ""},
        {"remove_mod_from_instance", R"({"options":["/i","mods/a.jar"]})", ""},
        {"add_mod_to_instance", R"({"options":["/i","p"]})", ""},
        {"add_mod_to_instance", R"({"options":{"instancePath":"/i","projectId":"p","versionId":null}})", ""},
        {"detect_java", R"({"customPath":null})", ""},
        {"detect_java", R"({})", ""},
    };
    for (const auto& c : cases) {
        auto outcome = call_command(settings, c.command, c.args);
        // The command may still fail for its own reasons, for instance because "/i" is no
        // instance, so only the wording of an argument failure is ruled out.
        EXPECT_EQ(outcome.text.find("invalid args"), std::string::npos) << c.command << ": " << outcome.text;
    }
}

TEST_F(Dispatcher, RawBytesPayloads) {
    // The last argument sends the two bytes as a raw payload without parsing them as JSON, so no
    // key can be looked up in them.
    auto outcome = call_command(settings, "kill_instance", "\x01\x02", true);
    EXPECT_EQ(outcome.text,
              "invalid args `sessionId` for command `kill_instance`: command kill_instance expected a value for key "
              "sessionId but the IPC call used a bytes payload");
    // A command without arguments ignores its payload entirely.
    auto info = call_command(settings, "system_info", "\x01\x02", true);
    EXPECT_TRUE(info.ok) << info.text;
}

TEST(AnswerGuarded, AFaultInsideABodyRejectsOnlyThatCall) {
    // The answers are collected without a lock and read straight afterwards, so this test relies
    // on answer_guarded having answered by the time it returns.
    std::vector<std::pair<bool, std::string>> answers;
    tarnwick::Responder responder([&](bool ok, std::string text) { answers.emplace_back(ok, std::move(text)); });
    // For an ordinary exception the text joins the command's name and the exception's own message.
    tarnwick::answer_guarded(responder, "launch_instance",
                             []() -> tarnwick::Result<std::string> { throw std::runtime_error("broken invariant"); });
    tarnwick::Responder second([&](bool ok, std::string text) { answers.emplace_back(ok, std::move(text)); });
    // std::bad_alloc gets the fixed words "out of memory", since the message it carries itself
    // differs between standard libraries.
    tarnwick::answer_guarded(second, "running_sessions",
                             []() -> tarnwick::Result<std::string> { throw std::bad_alloc(); });
    tarnwick::Responder third([&](bool ok, std::string text) { answers.emplace_back(ok, std::move(text)); });
    tarnwick::answer_guarded(third, "running_sessions", []() -> tarnwick::Result<std::string> { return "[]"; });
    // A second answer to one call is ignored.
    third.reject("late");
    // Three, not four: the late rejection left no trace. It has to be an ASSERT because the lines
    // below index into the vector.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::make_pair(false, std::string("internal error in launch_instance: broken invariant")));
    EXPECT_EQ(answers[1], std::make_pair(false, std::string("internal error in running_sessions: out of memory")));
    EXPECT_EQ(answers[2], std::make_pair(true, std::string("[]")));
}

}  // namespace

namespace {

// A slow call must not hold up another: a creation that waits on a stalled loader service is
// still unanswered when a later `running_sessions` call has its answer.
TEST(DispatcherTasks, ALongCallNeverDelaysAnother) {
    tarnwick::testing::FakeServer server;
    auto stalled = tarnwick::testing::FakeReply::json(R"([{"loader":{"version":"0.15.11","stable":true}}])");
    // The reply is held back for three seconds, which gives the second call ample time to finish
    // first.
    stalled.delay_head = std::chrono::seconds(3);
    server.route("GET", "/fabric/v2/versions/loader/1.20.1", stalled);
    tarnwick::testing::TempDir data;
    Settings settings;
    settings.dataDir = data.path().string();
    // With this base the loader request of the creation reaches the route registered above and not
    // the public service.
    settings.fabricMetaBase = server.url("/fabric/v2");

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    // Starts a call without waiting for its answer. The label is captured by value because the
    // parameter is gone once this lambda returns, while the answer may come later from another
    // thread. Each answer only appends its label, so whether the call succeeded plays no part.
    auto call = [&](std::string name, std::string args, std::string label) {
        tarnwick::CommandCall c;
        c.name = std::move(name);
        c.payload.value = tarnwick::json::parse_json_value(args).value();
        c.responder = tarnwick::Responder([&, label](bool, std::string) {
            std::lock_guard lock(mutex);
            order.push_back(label);
            changed.notify_all();
        });
        EXPECT_TRUE(tarnwick::dispatch_command(settings, std::move(c)));
    };
    call("create_vanilla_instance", R"({"options":{"name":"Slow","mcVersion":"1.20.1","loader":"fabric"}})", "create");
    call("running_sessions", "{}", "sessions");
    std::unique_lock lock(mutex);
    // The limit of 30 seconds is far above the three-second delay and only keeps a lost answer
    // from blocking the run.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 2; });
    // The creation was started first but must be answered last. If commands ran one after another
    // on a single worker, "create" would come first.
    EXPECT_EQ(order, (std::vector<std::string>{"sessions", "create"}));
}

}  // namespace
