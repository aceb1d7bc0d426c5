/*
 * Turns launch events into compact JSON and hands them to the sink under the event's name. Install
 * progress and console lines are copied straight into the records that the header declares. A
 * lifecycle state is first copied into a payload record private to this code, which adds the
 * session id and the status text, and then goes through one shared template. Nothing is kept
 * between calls, so the order of events is the order in which the launch calls these functions.
 */
#include "launch/launch_events.hpp"

#include "json/write.hpp"

namespace tarnwick::launch {
namespace {

// The payload records of "launch:lifecycle", one per status, keys in the order the page reads.
struct StartedPayload {
    std::string sessionId;
    std::string status;
    std::uint32_t pid = 0;
};
// The unnamed pointer is never read: its type alone picks the overload that describes this record.
constexpr auto describe_json(const StartedPayload*) {
    using R = StartedPayload;
    return json::record<R>("LaunchLifecycle", json::required("sessionId", &R::sessionId),
                           json::required("status", &R::status), json::required("pid", &R::pid));
}

struct ExitedPayload {
    std::string sessionId;
    std::string status;
    // Copied unchanged from the lifecycle state, so an exit with code 0 stays distinct from an
    // exit without a code.
    std::optional<std::int64_t> code;
};
constexpr auto describe_json(const ExitedPayload*) {
    using R = ExitedPayload;
    return json::record<R>("LaunchLifecycle", json::required("sessionId", &R::sessionId),
                           json::required("status", &R::status), json::optional("code", &R::code));
}

struct ErrorPayload {
    std::string sessionId;
    std::string status;
    std::string message;
};
constexpr auto describe_json(const ErrorPayload*) {
    using R = ErrorPayload;
    return json::record<R>("LaunchLifecycle", json::required("sessionId", &R::sessionId),
                           json::required("status", &R::status), json::required("message", &R::message));
}

struct KilledPayload {
    std::string sessionId;
    std::string status;
};
constexpr auto describe_json(const KilledPayload*) {
    using R = KilledPayload;
    return json::record<R>("LaunchLifecycle", json::required("sessionId", &R::sessionId),
                           json::required("status", &R::status));
}

// The argument's type selects the JSON description, so a further status needs its own record and
// description but no new sending code.
template <class Payload>
void send_lifecycle(const EventSink& app, const Payload& payload) {
    app.send(kLaunchLifecycleEvent, json::to_json_compact(payload));
}

}  // namespace

std::string serialize_launch_install_progress(const LaunchInstallProgress& progress) {
    return json::to_json_compact(progress);
}

void emit_launch_install_progress(const EventSink& app, std::string_view session_id, std::string_view phase,
                                  std::uint64_t current, std::uint64_t total, std::string_view detail) {
    // The braces fill the record by position; current and total have the same type, so swapping
    // them would still compile.
    app.send(kLaunchInstallEvent, serialize_launch_install_progress({std::string(session_id), std::string(phase),
                                                                     current, total, std::string(detail)}));
}

game::InstallProgress launch_install_progress(const EventSink& app, std::string_view session_id) {
    // The callback can outlive this call, so it owns a copy of the session id; a captured view
    // could dangle.
    return [app, session = std::string(session_id)](std::string_view phase, std::uint64_t current, std::uint64_t total,
                                                    std::string_view detail) {
        emit_launch_install_progress(app, session, phase, current, total, detail);
    };
}

std::string_view line_kind_text(LineKind kind) {
    switch (kind) {
        case LineKind::stdout_line: return "stdout";
        case LineKind::stderr_line: return "stderr";
        case LineKind::system: return "system";
    }
    // Reached when the value matches no enumerator, as a cast could produce.
    return "system";
}

void emit_launch_line(const EventSink& app, std::string_view session_id, LineKind kind, std::string_view line) {
    LaunchLine payload{std::string(session_id), std::string(line_kind_text(kind)), std::string(line)};
    app.send(kLaunchLineEvent, json::to_json_compact(payload));
}

// For session "s1" and pid 42 the page gets {"sessionId":"s1","status":"started","pid":42}.
void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleStarted& started) {
    send_lifecycle(app, StartedPayload{std::string(session_id), "started", started.pid});
}

void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleExited& exited) {
    send_lifecycle(app, ExitedPayload{std::string(session_id), "exited", exited.code});
}

void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleError& error) {
    send_lifecycle(app, ErrorPayload{std::string(session_id), "error", error.message});
}

// The state carries no data; its type only selects this overload.
void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleKilled&) {
    send_lifecycle(app, KilledPayload{std::string(session_id), "killed"});
}

}  // namespace tarnwick::launch
