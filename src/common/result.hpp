// Every fallible step returns its value or the user-facing error text, already prefixed with
// the step's name ("mkdir instance: ..."). Nothing throws across a command boundary.
#pragma once

#include <expected>
#include <string>

namespace tarnwick {

template <class T>
using Result = std::expected<T, std::string>;

// The error side: `return fail(fmt::format("mkdir instance: {}", reason));`.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace tarnwick
