// Every fallible step returns its value or the user-facing error text, already prefixed with
// the step's name ("mkdir instance: ..."). Nothing throws across a command boundary.
#pragma once

#include <expected>
#include <string>

namespace tarnwick {

template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the error side: `return fail("mkdir instance: {}", reason);` lives in
// common/format.hpp; this is the plain form.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace tarnwick
