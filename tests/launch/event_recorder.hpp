// Records the events a launch sends, for tests that wait on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/event_sink.hpp"
#include "json/read.hpp"

namespace tarnwick::testing {

struct RecordedEvent {
    std::string name;
    std::string payload;  // as sent
    // null when the payload could not be parsed
    nlohmann::json value;
    std::chrono::steady_clock::time_point at;  // when it arrived
};

class EventRecorder {
public:
    // The sink holds its own share of the state rather than a pointer to the recorder, so a launch
    // that still sends after the recorder is destroyed writes to live memory.
    EventSink sink() {
        auto state = state_;
        return EventSink{[state](std::string_view name, std::string payload) {
            // Parsed before the payload is moved into the event, and outside the lock, so that
            // senders block one another only for the push.
            auto value = json::parse_json_value(payload).value_or(nlohmann::json());
            std::lock_guard guard(state->mutex);
            state->events.push_back(
                {std::string(name), std::move(payload), std::move(value), std::chrono::steady_clock::now()});
            state->changed.notify_all();
        }};
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard guard(state_->mutex);
        // A copy, so the caller can walk it without the lock while events still arrive.
        return state_->events;
    }

    // Waits (generously: this is no timing check) until `count` events satisfy `match`.
    bool wait_for(const std::function<bool(const RecordedEvent&)>& match, std::size_t count = 1) const {
        std::unique_lock lock(state_->mutex);
        // Each wake counts the whole list again, so events recorded before the call count too. A
        // timeout gives false. match runs with the mutex held and must not call back into this
        // recorder, since std::mutex is not recursive.
        return state_->changed.wait_for(lock, std::chrono::seconds(60), [&] {
            std::size_t matched = 0;
            for (const auto& event : state_->events) matched += match(event) ? 1 : 0;
            return matched >= count;
        });
    }

    // The console lines of one kind for a session, in order.
    std::vector<std::string> lines(const std::string& session, const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& event : events()) {
            // The name is compared first: value() throws on JSON that is not an object, which
            // other events may carry.
            if (event.name == "launch:line" && event.value.value("sessionId", "") == session &&
                event.value.value("kind", "") == kind) {
                found.push_back(event.value.value("line", ""));
            }
        }
        return found;
    }

    // The lifecycle payloads of a session, in order.
    std::vector<std::string> lifecycle(const std::string& session) const {
        std::vector<std::string> found;
        for (const auto& event : events()) {
            if (event.name == "launch:lifecycle" && event.value.value("sessionId", "") == session) {
                found.push_back(event.payload);
            }
        }
        return found;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<RecordedEvent> events;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A missing status reads as an empty string and counts as not final.
inline bool is_final_lifecycle(const RecordedEvent& event, const std::string& session) {
    if (event.name != "launch:lifecycle" || event.value.value("sessionId", "") != session) return false;
    const auto status = event.value.value("status", "");
    return status == "exited" || status == "killed" || status == "error";
}

}  // namespace tarnwick::testing
