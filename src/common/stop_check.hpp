// A caller's stop: asked again and again by a step that waits (a transfer, a child process, a
// lock); true ends the wait there. Waits that nothing can wake but the thing they wait for ask it
// every kStopPollInterval, so a stop reaches them at once as a person sees it.
#pragma once

#include <chrono>
#include <functional>

namespace tarnwick {

using StopCheck = std::function<bool()>;

inline constexpr std::chrono::milliseconds kStopPollInterval{50};

// False for a caller that gave no stop.
inline bool stop_requested(const StopCheck& stop) { return stop && stop(); }

}  // namespace tarnwick
