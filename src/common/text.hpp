// Text helpers shared by every area.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

// The bytes as UTF-8, with every maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for the page: its bytes, with anything that is not valid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// A path as a child process is to be given it in an argument: the path's own bytes, unchanged,
// so a folder whose name is not valid UTF-8 is still the folder the program finds. (Windows:
// the UTF-16 name kept as WTF-8, which the process start turns back into the same units.)
std::string path_argument(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix_bytes(std::string_view text, std::size_t bytes);
// The longest suffix of at most `bytes` bytes that starts on a character boundary.
std::string_view utf8_suffix_bytes(std::string_view text, std::size_t bytes);

// The most of an outside text (a service's answer body) that another text quotes, in bytes.
inline constexpr std::size_t kQuotedExcerptBytes = 300;

// `text` as a message quotes it: on one line, every control character (line breaks and tabs,
// the C1 controls, the line and paragraph separators, the bidirectional formatting characters
// U+202A to U+202E and U+2066 to U+2069) turned into a blank, bytes that are not
// UTF-8 turned into U+FFFD, and at most kQuotedExcerptBytes bytes of that, cut on a character
// boundary and followed by "…" where something was left out. A secret the text holds is to
// be masked before: a cut could leave a part of it that no mask recognises.
std::string quoted_excerpt(std::string_view text);

// Replaces every occurrence of `from` in `text` by `to`, left to right; what `to` brings in is
// not searched again. An empty `from` changes nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace tarnwick
