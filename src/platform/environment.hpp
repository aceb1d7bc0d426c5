// The process's environment variables. Every reading of the real environment goes through here;
// code that tests need to drive with a made-up environment takes an EnvironmentLookup instead.
//
// Windows: GetEnvironmentVariableW, the value converted from UTF-16; SetEnvironmentVariableW.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// Reads one environment variable: its value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The variable's value in the process's own environment, read afresh; none when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// environment_variable as a lookup.
EnvironmentLookup real_environment();

// Sets the variable in the process's own environment unless it is set already (a value the user
// gave wins). Call it before any thread starts: the environment is not safe to change beside
// readers.
void set_environment_default(std::string_view name, std::string_view value);

}  // namespace tarnwick::platform
