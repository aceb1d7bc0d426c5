// How an installation step says how far it has come: the phase ("manifest", "client",
// "libraries", "assets" or "modloader"), `current` out of `total`, and a detail for the reader.
// The caller decides where that goes (the launch sends it as its "launch:install" event); a
// report changes nothing in the installation.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnwick::game {

using InstallProgress =
    std::function<void(std::string_view phase, std::uint64_t current, std::uint64_t total, std::string_view detail)>;

}  // namespace tarnwick::game
