// The events through which the page follows a launch: "launch:install" (how far the launch has
// come in putting the game and its mod loader into the shared cache), "launch:line" (one console
// line: the game's standard output or error, or one of the launcher's own lines) and
// "launch:lifecycle" (the state of the game process). A failed emission is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "game/install_progress.hpp"
#include "json/record.hpp"

namespace tarnwick::launch {

inline constexpr std::string_view kLaunchInstallEvent = "launch:install";
inline constexpr std::string_view kLaunchLineEvent = "launch:line";
inline constexpr std::string_view kLaunchLifecycleEvent = "launch:lifecycle";

struct LaunchInstallProgress {
    std::string sessionId;
    std::string phase;  // "manifest", "client", "libraries", "assets" or "modloader"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string detail;
};
constexpr auto describe_json(const LaunchInstallProgress*) {
    using R = LaunchInstallProgress;
    return json::record<R>("LaunchInstallProgress", json::required("sessionId", &R::sessionId),
                           json::required("phase", &R::phase), json::required("current", &R::current),
                           json::required("total", &R::total), json::required("detail", &R::detail));
}

// Compact JSON with the keys sessionId, phase, current, total, detail in that order.
std::string serialize_launch_install_progress(const LaunchInstallProgress& progress);

// Sends one "launch:install" event to every listener.
void emit_launch_install_progress(const EventSink& app, std::string_view session_id, std::string_view phase,
                                  std::uint64_t current, std::uint64_t total, std::string_view detail);

// The installation's progress as "launch:install" events of one session.
game::InstallProgress launch_install_progress(const EventSink& app, std::string_view session_id);

enum class LineKind { stdout_line, stderr_line, system };

std::string_view line_kind_text(LineKind kind);  // "stdout", "stderr", "system"

struct LaunchLine {
    std::string sessionId;
    std::string kind;
    std::string line;  // without its line ending
};
constexpr auto describe_json(const LaunchLine*) {
    using R = LaunchLine;
    return json::record<R>("LaunchLine", json::required("sessionId", &R::sessionId), json::required("kind", &R::kind),
                           json::required("line", &R::line));
}

void emit_launch_line(const EventSink& app, std::string_view session_id, LineKind kind, std::string_view line);

// The lifecycle states; each payload carries the session id, the status and the status's own key.
struct LifecycleStarted {
    std::uint32_t pid = 0;  // 0 when the system gave none
};
struct LifecycleExited {
    std::optional<std::int64_t> code;  // none when the process was ended by a signal
};
struct LifecycleError {
    std::string message;
};
struct LifecycleKilled {};

void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleStarted& started);
void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleExited& exited);
void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleError& error);
void emit_launch_lifecycle(const EventSink& app, std::string_view session_id, const LifecycleKilled& killed);

}  // namespace tarnwick::launch
