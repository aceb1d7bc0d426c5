// The fixture of the launch tests: fake services, a data folder, an event recorder, one launch
// with short bounds, and readers of what the launch sent.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "event_recorder.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch_services.hpp"
#include "support.hpp"

namespace tarnwick::launch {

inline constexpr const char* kEllipsis = "\xE2\x80\xA6";

struct LaunchPipeline : ::testing::Test {
    tarnwick::testing::FakeServer server;  // first: clients go before it
    tarnwick::testing::TempDir data;
    tarnwick::testing::LaunchServices services{server, data.path()};
    Settings settings = services.start();
    tarnwick::testing::EventRecorder recorder;

    void TearDown() override {
        for (const auto& running : running_sessions()) (void)kill_instance(running.sessionId);
        while (running_game_session_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    LaunchOptions options(const std::string& session, const std::filesystem::path& instance) const {
        LaunchOptions launch;
        launch.sessionId = session;
        launch.instancePath = instance.string();
        launch.ramMb = 0;
        return launch;
    }
    LaunchRunOptions run_options{game::OsName::linux, std::chrono::seconds(20)};
    Result<LaunchResult> launch(const LaunchOptions& launch) {
        return launch_instance(settings, recorder.sink(), launch, run_options);
    }
    void wait_for_end(const std::string& session) {
        ASSERT_TRUE(recorder.wait_for(
            [&](const auto& event) { return tarnwick::testing::is_final_lifecycle(event, session); }));
    }
    void wait_for_line(const std::string& session, const std::string& line) {
        ASSERT_TRUE(recorder.wait_for([&](const auto& event) {
            return event.name == "launch:line" && event.value.value("sessionId", "") == session &&
                   event.value.value("line", "") == line;
        })) << line;
    }
    // Holds the answer at `path` (no head ever comes), launches, and sends the kill once the
    // launch has asked for it. The request deadline is far past the patience here, so only a
    // launch whose stop ends that very request answers in time, with the stop's text.
    void expect_a_stop_to_end_the_held_request(const std::string& path, const std::string& session,
                                               const std::filesystem::path& instance) {
        expect_a_stop_to_end_the_held_request(server, "GET", path, tarnwick::testing::FakeReply::text(""),
                                              options(session, instance));
    }
    // The same for `reply` held at `method path` of `at`, for a launch of `launch_options`. The
    // patience (20 s) is also short of the sign-in client's own 30 s limit.
    void expect_a_stop_to_end_the_held_request(tarnwick::testing::FakeServer& at, const std::string& method,
                                               const std::string& path, tarnwick::testing::FakeReply reply,
                                               const LaunchOptions& launch_options) {
        SCOPED_TRACE(path);
        const std::string& session = launch_options.sessionId;
        run_options.request_deadline = std::chrono::seconds(120);
        const auto gate = std::make_shared<tarnwick::testing::FakeGate>();
        reply.gate = gate;
        at.route(method, path, reply);
        const auto seen = at.hits(path);
        auto answer = std::async(std::launch::async, [&] { return launch(launch_options); });
        const tarnwick::testing::OpenGateAtEnd open_at_end{gate};
        while (at.hits(path) == seen && answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        }
        ASSERT_EQ(at.hits(path), seen + 1);
        ASSERT_TRUE(kill_instance(session).has_value());
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_FALSE(gate->is_open());
        EXPECT_EQ(answer.get().error(), "launch stopped before the game started");
        EXPECT_TRUE(recorder.lifecycle(session).empty());
    }

    // The "launch:install" details of the phase (of one session, when given), in order.
    std::vector<std::string> install_steps(const std::string& phase, const std::string& session = "") const {
        std::vector<std::string> steps;
        for (const auto& event : recorder.events()) {
            if (!session.empty() && event.value.value("sessionId", "") != session) continue;
            if (event.name == "launch:install" && event.value.value("phase", "") == phase) {
                steps.push_back(fmt::format("{}/{} {}", event.value.value("current", 0), event.value.value("total", 0),
                                            event.value.value("detail", "")));
            }
        }
        return steps;
    }
    // Event names in order, with the system lines' texts, up to the "started" event.
    std::vector<std::string> opening(const std::string& session) const {
        std::vector<std::string> seen;
        for (const auto& event : recorder.events()) {
            if (event.value.value("sessionId", "") != session) continue;
            if (event.name == "launch:line" && event.value.value("kind", "") == "system") {
                seen.push_back(event.value.value("line", ""));
            } else if (event.name == "launch:install") {
                if (seen.empty() || seen.back() != "install " + event.value.value("phase", "")) {
                    seen.push_back("install " + event.value.value("phase", ""));
                }
            } else if (event.name == "launch:lifecycle") {
                seen.push_back(event.value.value("status", ""));
                break;
            }
        }
        return seen;
    }
};

}  // namespace tarnwick::launch
