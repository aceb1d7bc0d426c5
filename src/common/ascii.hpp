// ASCII letters and digits, and comparing or lower-casing text in ASCII only: every byte outside
// 'A'..'Z' stays as it is, so UTF-8 text passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text);

// Equal, or with a prefix or suffix equal, when ASCII letters are compared without case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

}  // namespace tarnwick
