// The running game sessions: the process-wide table of running games (by session id), the start
// of a game with its two output readers and its watcher, and the commands `kill_instance` and
// `running_sessions`.
//
// Each started game has three threads of its own: a reader per output stream, forwarding every
// line as a "launch:line" event, and a watcher that waits for the process (or a stop request),
// removes the table entry and sends the final "launch:lifecycle" event. The table's lock is held
// for one table operation at a time and never while waiting or sending an event.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "json/record.hpp"

namespace tarnwick::launch {

struct RunningSession {
    std::string sessionId;
    std::uint32_t pid = 0;
};
constexpr auto describe_json(const RunningSession*) {
    using R = RunningSession;
    return json::record<R>("RunningSession", json::required("sessionId", &R::sessionId),
                           json::required("pid", &R::pid));
}

// Whether a session of that id is registered (the launch's start check).
bool is_session_registered(std::string_view session_id);

// A launch under way for a session id, from its call (taken before any step runs) until its game
// is registered (or the launch ends without one). A kill request for the id meanwhile stops the
// launch: `stopped` answers true from then on, the launch is to end before it starts its game,
// and a game it starts all the same is stopped at once instead of registered. Several launches
// may hold one id; a kill request stops them all.
class LaunchClaim {
public:
    explicit LaunchClaim(std::string_view session_id);
    ~LaunchClaim();
    LaunchClaim(const LaunchClaim&) = delete;
    LaunchClaim& operator=(const LaunchClaim&) = delete;

    const std::string& session_id() const { return session_id_; }
    // Asked by the launch's steps, also from download threads, without a lock.
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    friend Result<void> kill_instance(std::string_view session_id);

    const std::string session_id_;
    std::atomic<bool> stopped_ = false;
};

// Starts the program in `working_folder` with piped output, sends "started" with its pid, starts
// the readers (standard output first), registers the session (replacing, and so stopping, any
// game registered under the same id) and starts its watcher. Returns the pid. Error: "failed to
// spawn java: {system text}", with nothing registered and no event sent. A `secret` (the access
// token) long enough to be one (secret_in_free_text) is masked in every console line the game
// writes. With a `claim` (the
// launch's, for the same id) that has been stopped by the time the game would be registered, the
// game is stopped instead and its watcher reports it killed; the claim ends either way.
Result<std::uint32_t> start_game_session(const EventSink& app, std::string_view session_id,
                                         const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments,
                                         const std::filesystem::path& working_folder,
                                         const std::optional<std::string>& secret = std::nullopt,
                                         LaunchClaim* claim = nullptr);

// Asks the session's watcher to stop its game, and stops every launch still preparing under the
// id (LaunchClaim). Errors: "session not running" (neither a game nor a launch), "kill already
// requested" (an earlier request took the game's signal and stopped every such launch).
Result<void> kill_instance(std::string_view session_id);

// Every registered session, in the table's own order.
std::vector<RunningSession> running_sessions();

// Games whose readers or watcher have not finished yet (their final event may still be on its
// way); zero once every started game is over and reported.
std::size_t running_game_session_count();

}  // namespace tarnwick::launch
