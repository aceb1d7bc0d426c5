// One call from the page, as the shell hands it to the dispatcher: the command's name, its
// arguments (a parsed JSON value, or raw bytes), the application handle reached through the
// call's origin, and a responder that answers the call exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/event_sink.hpp"

namespace tarnwick {

struct CommandPayload {
    nlohmann::json value;        // the arguments, normally an object keyed by argument name
    bool is_bytes = false;       // the call carried raw bytes instead of JSON
    std::string bytes;           // those bytes, when is_bytes
};

// Answers a call once: success carries the result as compact JSON text, failure the error
// text (the shell turns it into a JSON string that rejects the page's promise). A second
// answer is ignored.
class Responder {
public:
    using Sink = std::function<void(bool ok, std::string text)>;

    Responder() = default;
    explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(std::string result_json) const { answer(true, std::move(result_json)); }
    void reject(std::string error_text) const { answer(false, std::move(error_text)); }
    bool answered() const { return state_ && state_->done.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> done{false};
    };
    void answer(bool ok, std::string text) const {
        if (!state_ || state_->done.exchange(true)) return;
        if (state_->sink) state_->sink(ok, std::move(text));
    }
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string name;
    CommandPayload payload;
    EventSink app;
    Responder responder;
};

// The rejection of a call whose name no handler knows: "Command {} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace tarnwick
