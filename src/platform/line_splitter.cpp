#include "platform/line_splitter.hpp"

#include "common/text.hpp"

namespace tarnwick::platform {
namespace {

// Where to cut `length` bytes from `bytes` (length < bytes.size()) without splitting a
// character: moves back to the lead byte of a sequence that would cross the cut, when there
// is one within the last three bytes.
std::size_t character_boundary(std::string_view bytes, std::size_t length) {
    for (std::size_t back = 1; back <= 3 && back < length; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[length - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking for its lead
        std::size_t sequence = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return sequence > back ? length - back : length;
    }
    return length;
}

// Where to cut instead when `cut` would split `unbroken`: just before the first occurrence that
// crosses the cut, or before the first prefix of it that the pending bytes end in (the read
// that brings the rest has not come yet, and a mask only finds the whole text). When that
// occurrence starts the pending bytes, the piece is the occurrence itself, or none yet (0) while
// its end is still to come.
std::size_t around_unbroken(std::string_view pending, std::size_t cut, std::string_view unbroken) {
    if (unbroken.empty()) return cut;
    for (std::size_t at = cut > unbroken.size() ? cut - unbroken.size() + 1 : 0; at < cut; ++at) {
        const auto here = pending.substr(at, unbroken.size());
        if (!unbroken.starts_with(here)) continue;
        if (at > 0) return at;
        return here.size() == unbroken.size() ? unbroken.size() : 0;
    }
    return cut;
}

}  // namespace

void push_bytes(LineSplitter& splitter, std::string_view bytes) {
    if (splitter.start > 0) {
        splitter.buffer.erase(0, splitter.start);
        splitter.start = 0;
    }
    splitter.buffer.append(bytes);
}

std::optional<std::string> next_line(LineSplitter& splitter) {
    std::string_view pending(splitter.buffer);
    pending.remove_prefix(splitter.start);
    const auto newline = pending.find('\n', splitter.scanned);
    if (newline != std::string_view::npos && newline <= splitter.limit) {
        auto line = pending.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        splitter.start += newline + 1;
        splitter.scanned = 0;
        return lossy_utf8(line);
    }
    // Only cut once a byte beyond the limit is known not to be the line feed that would have
    // ended a line of exactly the limit's length.
    if (pending.size() <= splitter.limit) {
        splitter.scanned = pending.size();
        return std::nullopt;
    }
    const auto piece = around_unbroken(pending, character_boundary(pending, splitter.limit), splitter.unbroken);
    // A piece held whole for the unbroken text can reach the end of what has come: as at the
    // limit, it waits until the next byte is known not to end the line.
    const auto after = pending.substr(piece);
    if (piece == 0 || after.empty() || after == "\r") {
        splitter.scanned = newline == std::string_view::npos ? pending.size() : newline;
        return std::nullopt;
    }
    // A piece kept whole for the unbroken text may run up to the line's end: it ends the line
    // then, rather than leaving the line feed to come out as an empty line of its own.
    auto ending = after;
    if (ending.starts_with("\r\n")) ending = ending.substr(0, 2);
    else if (ending.starts_with('\n')) ending = ending.substr(0, 1);
    else ending = {};
    splitter.start += piece + ending.size();
    splitter.scanned = 0;
    return lossy_utf8(pending.substr(0, piece));
}

std::optional<std::string> final_line(LineSplitter& splitter) {
    std::optional<std::string> line;
    if (splitter.start < splitter.buffer.size()) {
        line = lossy_utf8(std::string_view(splitter.buffer).substr(splitter.start));
    }
    splitter.buffer.clear();
    splitter.start = splitter.scanned = 0;
    return line;
}

}  // namespace tarnwick::platform
