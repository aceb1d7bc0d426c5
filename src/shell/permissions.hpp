// What the page in window `main` may call among the shell's own "plugin:" commands: a fixed
// table resolved when the program is built. Names without the "plugin:" prefix are the
// backend's commands and need no permission.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// Every key granted to window `main`, "plugin:" + area + "|" + command, sorted.
std::span<const std::string_view> granted_plugin_commands();

// True when `key` is in the table above.
bool plugin_command_granted(std::string_view key);

// "Command {} not allowed by ACL"
std::string plugin_not_allowed_text(std::string_view key);

}  // namespace tarnwick::shell
