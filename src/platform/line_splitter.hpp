// Cutting a byte stream into text lines, for console output read from a pipe.
//
// A line ends at "\n"; a "\r" just before it is dropped. Bytes that are not valid UTF-8 become
// U+FFFD and the stream goes on. A line longer than max_line_bytes is delivered in pieces of at
// most that size (cut at a character boundary where possible), so a program that never writes a
// line feed cannot make us hold unbounded memory. A piece never cuts through `unbroken` (the
// secret masked in each line downstream), so a mask applied piece by piece still finds it: a cut
// moves before an occurrence, or before a prefix of it whose rest is still to be read. An
// occurrence longer than the limit is one piece of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

struct LineSplitter {
    std::string buffer;        // bytes received and not yet delivered start at `start`
    std::size_t start = 0;
    std::size_t scanned = 0;   // bytes after `start` already known to hold no "\n"
    std::size_t limit = max_line_bytes;
    std::string unbroken;      // a text no piece cut splits in two (empty: none)
};

// Adds bytes that came from the stream.
void push_bytes(LineSplitter& splitter, std::string_view bytes);

// The next complete line (or piece of an over-long line), if the bytes so far hold one.
std::optional<std::string> next_line(LineSplitter& splitter);

// At the end of the stream: what is left after the last "\n", when that is not empty.
std::optional<std::string> final_line(LineSplitter& splitter);

}  // namespace tarnwick::platform
