// How many game sessions the backend is running, so the tool can linger until the last ends.
#pragma once

#include <cstddef>

namespace tarnwick {

// No command starts a game process yet.
inline std::size_t running_game_session_count() { return 0; }

}  // namespace tarnwick
