// The "launch:install" event: how far a launch has come in putting the game (and its mod loader)
// into the shared cache. Purely informative: a lost event changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "json/record.hpp"

namespace tarnwick::game {

namespace json = tarnwick::json;

inline constexpr std::string_view kLaunchInstallEvent = "launch:install";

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

// Sends one "launch:install" event to every listener. A failure to deliver is dropped.
void emit_launch_install_progress(const AppHandle& app, std::string_view session_id, std::string_view phase,
                                  std::uint64_t current, std::uint64_t total, std::string_view detail);

}  // namespace tarnwick::game
