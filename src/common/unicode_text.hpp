// Unicode-aware text changes on UTF-8, backed by ICU's full case mappings (one character may
// map to several, as German sharp s upper-cases to "SS"). Invalid UTF-8 is first made lossy.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The full Unicode lower-case mapping of the whole text (language-neutral).
std::string unicode_lowercase(std::string_view text);

// The first character replaced by its full upper-case mapping, the rest unchanged; an empty text
// stays empty.
std::string capitalize_first(std::string_view text);

// The text without the characters of the White_Space property at either end.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace tarnwick
