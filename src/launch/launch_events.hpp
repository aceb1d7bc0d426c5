// The two events through which the page follows a game session: "launch:line" (one console
// line: the game's standard output or error, or one of the launcher's own lines) and
// "launch:lifecycle" (the state of the game process). A failed emission is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "json/record.hpp"

namespace tarnwick::launch {

inline constexpr std::string_view kLaunchLineEvent = "launch:line";
inline constexpr std::string_view kLaunchLifecycleEvent = "launch:lifecycle";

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

void emit_launch_line(const AppHandle& app, std::string_view session_id, LineKind kind, std::string_view line);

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

void emit_launch_lifecycle(const AppHandle& app, std::string_view session_id, const LifecycleStarted& started);
void emit_launch_lifecycle(const AppHandle& app, std::string_view session_id, const LifecycleExited& exited);
void emit_launch_lifecycle(const AppHandle& app, std::string_view session_id, const LifecycleError& error);
void emit_launch_lifecycle(const AppHandle& app, std::string_view session_id, const LifecycleKilled& killed);

}  // namespace tarnwick::launch
