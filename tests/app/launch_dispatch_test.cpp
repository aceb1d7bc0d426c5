// `launch_instance` through the dispatcher, with `kill_instance` calls sent right behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "launch/event_recorder.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_services.hpp"

namespace tarnwick {
namespace {

using namespace tarnwick::testing;

struct LaunchDispatch : ::testing::Test {
    FakeServer server;  // first: clients go before it
    TempDir data;
    LaunchServices services{server, data.path()};
    Settings settings = services.start();
    EventRecorder recorder;

    struct Answer {
        bool ok = false;
        std::string text;
    };
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, Answer> answers;  // by label

    void TearDown() override {
        for (const auto& running : launch::running_sessions()) (void)launch::kill_instance(running.sessionId);
        while (launch::running_game_session_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Holds a raced launch at its "Spawning: " line until the kill sent behind it has been
    // answered. The kill is found when it is dispatched, but it is carried out by a worker of its
    // own, and on a busy machine that worker may run only after the launch has started its game:
    // the kill then stops the game, not the launch. The hold comes after every step the kill may
    // still cut short, and before the launch's last look at its stop.
    EventSink holding_raced_spawns(EventSink record) {
        return EventSink{[this, record = std::move(record)](std::string_view name, std::string payload) {
            const auto value = nlohmann::json::parse(payload, nullptr, false);
            const auto session = value.is_object() ? value.value("sessionId", "") : "";
            if (name == "launch:line" && session.starts_with("race.") &&
                value.value("line", "").starts_with("Spawning: ")) {
                std::unique_lock lock(mutex);
                answered.wait_for(lock, std::chrono::seconds(60), [&] { return answers.contains("kill " + session); });
            }
            record.send(name, std::move(payload));
        }};
    }

    // Dispatches and returns at once; the answer is kept under `label`.
    void dispatch(const std::string& name, const nlohmann::json& args, const std::string& label) {
        CommandCall call;
        call.name = name;
        call.payload.value = args;
        call.app = holding_raced_spawns(recorder.sink());
        call.responder = Responder([this, label](bool ok, std::string text) {
            std::lock_guard lock(mutex);
            answers[label] = {ok, std::move(text)};
            answered.notify_all();
        });
        ASSERT_TRUE(dispatch_command(settings, std::move(call)));
    }
    void launch(const std::string& session, const std::filesystem::path& instance) {
        dispatch("launch_instance",
                 {{"options", {{"sessionId", session}, {"instancePath", instance.string()}, {"ramMb", 0}}}},
                 "launch " + session);
    }
    void kill(const std::string& session) { dispatch("kill_instance", {{"sessionId", session}}, "kill " + session); }
    // Waits (generously: this is no timing check) for every answer asked for so far.
    bool wait_for_answers(std::size_t count) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() >= count; });
    }
};

TEST_F(LaunchDispatch, AKillSentRightAfterTheLaunchCallAlwaysFindsTheLaunch) {
    // A game that would wait to be stopped: a launch the kill missed would leave it running.
    const auto instance = services.make_instance("Raced", R"({"minecraft":"1.20.1"})", "wait");
    constexpr int kRounds = 25;
    for (int i = 0; i < kRounds; ++i) {
        const auto session = fmt::format("race.{}", i);
        launch(session, instance);
        kill(session);
    }
    ASSERT_TRUE(wait_for_answers(2 * kRounds));
    for (int i = 0; i < kRounds; ++i) {
        const auto session = fmt::format("race.{}", i);
        SCOPED_TRACE(session);
        EXPECT_TRUE(answers["kill " + session].ok) << answers["kill " + session].text;
        EXPECT_EQ(answers["kill " + session].text, "null");
        EXPECT_FALSE(answers["launch " + session].ok);
        EXPECT_EQ(answers["launch " + session].text, "launch stopped before the game started");
        EXPECT_TRUE(recorder.lifecycle(session).empty());
    }
    EXPECT_TRUE(launch::running_sessions().empty());

    // A launch that no kill follows runs as before; its kill then reaches the game.
    launch("calm", instance);
    ASSERT_TRUE(wait_for_answers(2 * kRounds + 1));
    ASSERT_TRUE(answers["launch calm"].ok) << answers["launch calm"].text;
    ASSERT_EQ(launch::running_sessions().size(), 1u);
    kill("calm");
    ASSERT_TRUE(wait_for_answers(2 * kRounds + 2));
    EXPECT_EQ(answers["kill calm"].text, "null");
    ASSERT_TRUE(recorder.wait_for([](const RecordedEvent& event) { return is_final_lifecycle(event, "calm"); }));
    EXPECT_EQ(recorder.lifecycle("calm").back(), R"({"sessionId":"calm","status":"killed"})");
}

}  // namespace
}  // namespace tarnwick
