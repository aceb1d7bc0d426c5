/*
 * Formats the error text for an unknown command around its name.
 */
#include "common/command_call.hpp"

#include <fmt/format.h>

namespace tarnwick {

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace tarnwick
