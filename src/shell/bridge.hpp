// The page's side of the shell and the wire between the two: the script the shell puts into the
// page before the page's own script runs, the messages that script posts, the scripts that
// carry answers and events back, and the one ordered queue through which both travel.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_call.hpp"
#include "common/event_sink.hpp"
#include "common/result.hpp"

namespace tarnwick::shell {

// The page's own origin: the custom scheme the shell serves the embedded files from.
inline constexpr std::string_view kPageScheme = "tarnwick";
inline constexpr std::string_view kPageOrigin = "tarnwick://localhost";
// The script message channel the injected script posts to.
inline constexpr std::string_view kMessageChannel = "tarnwick";

// A fresh per-run key (64 hex digits from the system's random source) that marks the calls of
// the shell's own page.
Result<std::string> make_bridge_key();

// True when the two keys are equal, compared in constant time.
bool bridge_key_matches(std::string_view expected, std::string_view given);

enum class BridgeMessageKind { invoke, drag, drag_double_click, resize };

struct BridgeMessage {
    BridgeMessageKind kind = BridgeMessageKind::invoke;
    std::uint64_t id = 0;     // invoke: the page's call id, echoed in the answer
    std::string command;      // invoke: the command name
    nlohmann::json args;      // invoke: the arguments (an empty object when none were given)
    std::string edge;         // resize: "n", "ne", "e", "se", "s", "sw", "w" or "nw"
    // invoke: when set, the call is answered with this refusal instead of being run.
    std::optional<std::string> refusal;
};

// Reads one message posted by the injected script and checks its key. A message without the
// right key, or of a shape the script never sends, is refused. A message whose values nest as
// deep as the JSON reader's limit (json::kNestingLimit) is not kept: an invoke with its key and
// id comes back with the refusal "bridge: message nested deeper than 127 levels" to answer the
// call with, any other such message is refused with that text.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view expected_key);

// True when a page at `uri` may talk to the shell: the embedded page's own origin, or the
// development server's origin when one is configured (development builds only).
bool page_uri_trusted(std::string_view uri, std::string_view dev_server_url);

// Event names are letters, digits, "-", "/", ":" and "_", and not empty.
bool valid_event_name(std::string_view name);

// The script that settles the page's call `id`: resolved with the JSON text `result_json`, or
// rejected with `error_text` as a plain string.
std::string answer_script(std::uint64_t id, bool ok, std::string_view text);

// The script that hands one event to every listener of its name, as {event, id, payload}.
std::string event_script(std::string_view event, std::uint64_t event_id, std::string_view payload_json);

// The script injected at document start into the main frame: the bridge object
// `window.__TARNWICK__` (invoke, listen, unlisten), the link opener's click handler, and the
// drag and resize handling of the frameless window. It installs nothing on any other origin.
std::string injected_bridge_script(std::string_view key, std::string_view dev_server_url);

// Answers and events on their way to the page, in the order they were sent, from any thread.
// `wake` is called (on the sending thread) when the queue goes from empty to non-empty; the
// owner then takes the scripts on its main loop and runs them one by one in order.
class PageOutbox {
public:
    explicit PageOutbox(std::function<void()> wake) : wake_(std::move(wake)) {}
    PageOutbox(const PageOutbox&) = delete;
    PageOutbox& operator=(const PageOutbox&) = delete;

    void post(std::string script);
    void post_event(std::string_view event, std::string payload_json);
    std::vector<std::string> take();
    // Everything queued as one script, in order ("" when nothing is): the page runs a burst of
    // events in one evaluation rather than paying for one per event.
    std::string take_as_one_script();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<std::string> scripts_;
    std::uint64_t next_event_id_ = 1;
};

// The page's event sink: each emission becomes an event script in `outbox`. An
// emission with an invalid name is dropped (senders ignore a failed emission).
EventSink make_event_sink(PageOutbox& outbox);

// The responder of the page's call `id`: its one answer becomes an answer script in `outbox`.
Responder make_responder(PageOutbox& outbox, std::uint64_t id);

}  // namespace tarnwick::shell
