/*
 * Turns one progress report into compact JSON and sends it to the page as an event.
 */
#include "game/install_progress.hpp"

#include "json/write.hpp"

namespace tarnwick::game {

std::string serialize_launch_install_progress(const LaunchInstallProgress& progress) {
    return json::to_json_compact(progress);
}

void emit_launch_install_progress(const AppHandle& app, std::string_view session_id, std::string_view phase,
                                  std::uint64_t current, std::uint64_t total, std::string_view detail) {
    // Filled by position: `current` and `total` share a type, so swapping them would still
    // compile.
    const LaunchInstallProgress progress{std::string(session_id), std::string(phase), current, total,
                                         std::string(detail)};
    // Serializing happens inside the try as well, so its exceptions are dropped like those of the
    // send.
    try {
        app.send(kLaunchInstallEvent, serialize_launch_install_progress(progress));
    } catch (...) {
        // The event only informs the page; the installation goes on without it.
    }
}

}  // namespace tarnwick::game
