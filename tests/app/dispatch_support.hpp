// Calls a command through the real dispatcher and waits for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/dispatcher.hpp"
#include "json/read.hpp"

namespace tarnwick::testing {

// A default-constructed outcome stands for a call the dispatcher did not take.
struct CallOutcome {
    bool known = false;      // the dispatcher took the call
    bool ok = false;
    std::string text;        // the result JSON, or the error text
    bool answered_before_return = false;
    std::thread::id answered_on;
};

inline CallOutcome call_command(const Settings& settings, const std::string& name, const std::string& args_json = "{}",
                                bool as_bytes = false) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<CallOutcome> answer;
    };
    // Shared ownership keeps the mutex and the answer alive for a worker that replies after this
    // function has given up waiting.
    auto shared = std::make_shared<Shared>();
    CommandCall call;
    call.name = name;
    if (as_bytes) {
        call.payload.is_bytes = true;
        call.payload.bytes = args_json;
    } else {
        call.payload.value = json::parse_json_value(args_json).value();
    }
    call.responder = Responder([shared](bool ok, std::string text) {
        std::lock_guard lock(shared->mutex);
        shared->answer = CallOutcome{true, ok, std::move(text), false, std::this_thread::get_id()};
        shared->changed.notify_all();
    });
    const bool known = dispatch_command(settings, std::move(call));
    std::unique_lock lock(shared->mutex);
    // True only says that the answer was there at this moment; a fast worker can manage that too.
    // The thread id tells the two cases apart.
    const bool before = shared->answer.has_value();
    if (!known) return CallOutcome{};
    // The predicate is tested before the first wait, so an answer that has already arrived is not
    // missed.
    shared->changed.wait_for(lock, std::chrono::seconds(60), [&] { return shared->answer.has_value(); });
    // After 60 seconds without a reply the caller gets a failed outcome with the text "no answer",
    // so a test fails with a readable message and does not hang.
    CallOutcome outcome = shared->answer.value_or(CallOutcome{true, false, "no answer", false, {}});
    outcome.answered_before_return = before;
    return outcome;
}

}  // namespace tarnwick::testing
