/*
 * Reads and presets process environment variables: values are copied out, an unset variable stays
 * distinct from an empty one, and a default leaves an existing value alone.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace tarnwick::platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

EnvironmentLookup real_environment() { return environment_variable; }

void set_environment_default(std::string_view name, std::string_view value) {
    setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
}

}  // namespace tarnwick::platform
