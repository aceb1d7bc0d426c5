#include "launch/game_sessions.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "launch/launch_arguments.hpp"
#include "launch/launch_events.hpp"
#include "platform/child_process.hpp"

namespace tarnwick::launch {
namespace {

// The sending end of a session's one-shot stop signal. Sending it, or dropping it unsent (its
// entry replaced by a later launch under the same id), stops the game; the watcher disarms it
// when it removes an entry whose game has already ended.
class KillSender {
public:
    explicit KillSender(std::shared_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}
    KillSender(KillSender&&) noexcept = default;
    KillSender& operator=(KillSender&& other) noexcept;
    KillSender(const KillSender&) = delete;
    KillSender& operator=(const KillSender&) = delete;
    ~KillSender() { send(); }

    void send();
    void disarm() { child_.reset(); }

private:
    std::shared_ptr<platform::ChildProcess> child_;
};

KillSender& KillSender::operator=(KillSender&& other) noexcept {
    if (this != &other) {
        send();
        child_ = std::move(other.child_);
    }
    return *this;
}

void KillSender::send() {
    if (!child_) return;
    platform::request_stop(*child_);
    child_.reset();
}

struct SessionEntry {
    std::optional<KillSender> kill;  // taken out by kill_instance
    std::uint32_t pid = 0;
    std::uint64_t game = 0;  // which start made the entry, so a watcher removes only its own
};

// The process-wide table of running games, created on first use and never written to disk.
struct GameSessionTable {
    std::mutex lock;
    std::map<std::string, SessionEntry, std::less<>> entries;
    // Launches past their start check whose game is not registered yet: a kill request must
    // reach them too, or a game would start after the player asked it to stop.
    std::multimap<std::string, LaunchClaim*, std::less<>> launches;
};

GameSessionTable& game_sessions_table() {
    static GameSessionTable table;
    return table;
}

// With the table's lock held: the claim is no longer reached by kill requests.
void end_claim(GameSessionTable& table, const LaunchClaim* claim) {
    auto [first, last] = table.launches.equal_range(claim->session_id());
    for (auto found = first; found != last; ++found) {
        if (found->second == claim) {
            table.launches.erase(found);
            return;
        }
    }
}

std::atomic<std::uint64_t> next_game{1};
std::atomic<std::size_t> unfinished_games{0};

// Held by each of a game's three threads; the game counts as finished once all have let go.
struct GameTasks {
    GameTasks() { ++unfinished_games; }
    ~GameTasks() { --unfinished_games; }
    GameTasks(const GameTasks&) = delete;
    GameTasks& operator=(const GameTasks&) = delete;
};

using SharedChild = std::shared_ptr<platform::ChildProcess>;

void forward_output_lines(const EventSink& app, const std::string& session_id, LineKind kind, const SharedChild& child,
                          const std::optional<std::string>& secret) {
    platform::OwnedHandle& pipe = kind == LineKind::stdout_line ? child->stdout_pipe : child->stderr_pipe;
    try {
        // Lines that are not valid UTF-8 arrive with U+FFFD in place of the bad bytes, and the
        // stream goes on: ending it there would lose the rest of the game's console.
        platform::PipeLineReader reader{pipe.get()};
        // A game may print its own command line; the access token still never reaches the page,
        // also where an over-long line is delivered in pieces.
        const auto masked = secret_in_free_text(secret);
        if (masked) reader.splitter.unbroken = *masked;
        while (auto line = platform::read_line(reader))
            emit_launch_line(app, session_id, kind, mask_secret(*line, masked));
    } catch (...) {
        // A reading fault must not end the game (nor the launcher); the stream is dropped below.
    }
    // Our end goes now, so a game that goes on writing to this stream is not left blocked on a
    // full pipe nobody reads.
    pipe.reset();
}

// Takes the session's entry out of the table when it is still the one this game made.
void remove_own_entry(const std::string& session_id, std::uint64_t game) {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    auto found = table.entries.find(session_id);
    if (found == table.entries.end() || found->second.game != game) return;
    if (found->second.kill) found->second.kill->disarm();  // its game is over: nothing to stop
    table.entries.erase(found);
}

void watch_game_process(const EventSink& app, const std::string& session_id, const SharedChild& child,
                        std::uint64_t game) {
    auto outcome = platform::wait_child(*child);
    remove_own_entry(session_id, game);
    if (!outcome) {
        emit_launch_lifecycle(app, session_id, LifecycleError{outcome.error()});
    } else if (outcome->stop_requested) {
        emit_launch_lifecycle(app, session_id, LifecycleKilled{});
    } else {
        const auto& code = outcome->status.code;
        emit_launch_lifecycle(app, session_id,
                              LifecycleExited{code ? std::optional<std::int64_t>(*code) : std::nullopt});
    }
}

// Starts one of a game's threads; false when the system refuses a thread.
template <class Body>
bool start_task(Body body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

LaunchClaim::LaunchClaim(std::string_view session_id) : session_id_(session_id) {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    table.launches.emplace(session_id_, this);
}

LaunchClaim::~LaunchClaim() {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    end_claim(table, this);
}

bool is_session_registered(std::string_view session_id) {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    return table.entries.find(session_id) != table.entries.end();
}

Result<std::uint32_t> start_game_session(const EventSink& app, std::string_view session_id,
                                         const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments,
                                         const std::filesystem::path& working_folder,
                                         const std::optional<std::string>& secret, LaunchClaim* claim) {
    // The game inherits the launcher's standard input and environment, as a program started by
    // hand would.
    auto started = platform::start_child({program, arguments, working_folder, /*inherit_standard_input=*/true});
    if (!started) return fail(fmt::format("failed to spawn java: {}", started.error()));
    auto child = std::make_shared<platform::ChildProcess>(std::move(*started));
    const std::uint32_t pid = child->pid;
    const std::string id(session_id);
    auto tasks = std::make_shared<GameTasks>();

    emit_launch_lifecycle(app, id, LifecycleStarted{pid});
    for (LineKind kind : {LineKind::stdout_line, LineKind::stderr_line}) {
        start_task([app, id, kind, child, tasks, secret] { forward_output_lines(app, id, kind, child, secret); });
    }

    const std::uint64_t game = next_game++;
    bool stopped_before_registration = false;
    {
        auto& table = game_sessions_table();
        std::lock_guard guard(table.lock);
        // Checked in the same lock scope as the registration: a kill request either stopped the
        // launch by now or finds the game's entry.
        if (claim != nullptr) {
            stopped_before_registration = claim->stopped();
            end_claim(table, claim);
        }
        // A game already registered under this id loses its entry; dropping its stop signal
        // unsent stops it, and its watcher then reports it killed.
        if (!stopped_before_registration)
            table.entries.insert_or_assign(id, SessionEntry{KillSender(child), pid, game});
    }
    // Its watcher, finding no entry of its own, reports it killed.
    if (stopped_before_registration) platform::request_stop(*child);

    if (!start_task([app, id, child, game, tasks] { watch_game_process(app, id, child, game); })) {
        // Without a watcher nobody would ever reap the game or report it: stop it here.
        platform::request_stop(*child);
        watch_game_process(app, id, child, game);
    }
    return pid;
}

Result<void> kill_instance(std::string_view session_id) {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    bool stopped = false;
    bool already = false;
    auto [first, last] = table.launches.equal_range(session_id);
    for (auto launch = first; launch != last; ++launch) {
        const bool was_stopped = launch->second->stopped_.exchange(true);
        (was_stopped ? already : stopped) = true;
    }
    if (auto found = table.entries.find(session_id); found != table.entries.end()) {
        if (found->second.kill) {
            // The entry stays, without its signal, until the watcher has seen the game end.
            KillSender kill = std::move(*found->second.kill);
            found->second.kill.reset();
            kill.send();
            stopped = true;
        } else {
            already = true;
        }
    }
    if (stopped) return {};
    if (already) return fail("kill already requested");
    return fail("session not running");
}

std::vector<RunningSession> running_sessions() {
    auto& table = game_sessions_table();
    std::lock_guard guard(table.lock);
    std::vector<RunningSession> sessions;
    sessions.reserve(table.entries.size());
    for (const auto& [id, entry] : table.entries) sessions.push_back({id, entry.pid});
    return sessions;
}

std::size_t running_game_session_count() { return unfinished_games.load(); }

}  // namespace tarnwick::launch
