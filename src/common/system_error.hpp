// System failures as text: the system's own description of an error, and the house shape
// "what failed: the system's message" ("mkdir mods: Permission denied").
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick {

// The description of an errno value; 0 (a call that failed without saying why) reads as EIO.
std::string system_error_text(int code);

// "{what}: {message}".
std::string failure_text(std::string_view what, int code);
std::string failure_text(std::string_view what, const std::error_code& error);

}  // namespace tarnwick
