/*
 * Turns system errors into text. The errno overload goes through system_error_text, so its 0 gets
 * EIO's message; the std::error_code overload keeps its own category's message.
 */
#include "common/system_error.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace tarnwick {

std::string system_error_text(int code) {
    return std::error_code(code ? code : EIO, std::generic_category()).message();
}

std::string failure_text(std::string_view what, int code) {
    return fmt::format("{}: {}", what, system_error_text(code));
}

std::string failure_text(std::string_view what, const std::error_code& error) {
    return fmt::format("{}: {}", what, error.message());
}

}  // namespace tarnwick
