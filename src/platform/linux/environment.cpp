#include "platform/environment.hpp"

#include <cstdlib>

namespace tarnwick::platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

EnvironmentLookup real_environment() { return environment_variable; }

}  // namespace tarnwick::platform
