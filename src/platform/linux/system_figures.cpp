/*
 * Reads memory totals from /proc/meminfo and the host name from the C library, each as a fetch
 * followed by a parser that takes plain text, so the parsing can run on any input without the
 * system. Failures come back as values: zeros for memory, no value for the host name. No state is
 * kept between calls.
 */
#include <limits.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "common/text.hpp"
#include "platform/linux/meminfo.hpp"
#include "platform/system_figures.hpp"

namespace tarnwick::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

// The value of one "Name:   1234 kB" line in bytes, or none when it is malformed or too large.
std::optional<std::uint64_t> kilobytes_line_value(std::string_view rest) {
    rest = skip_blanks(rest);
    std::uint64_t kilobytes = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    rest = skip_blanks(rest);
    if (!rest.starts_with("kB")) return std::nullopt;
    rest.remove_prefix(2);
    if (!skip_blanks(rest).empty()) return std::nullopt;
    // Checked before multiplying, since an unsigned product would wrap silently; 1234 kB passes
    // and gives 1263616.
    if (kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
    return kilobytes * 1024;
}

}  // namespace

MemoryFigures parse_meminfo(std::string_view text) {
    // The outer optional records that the line was seen, the inner one whether its value parsed.
    // The first line of a name therefore decides, and a malformed one is not replaced by a later
    // good one.
    std::optional<std::optional<std::uint64_t>> total, available;
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("MemTotal:") && !total) {
            total = kilobytes_line_value(line.substr(9));
        } else if (line.starts_with("MemAvailable:") && !available) {
            available = kilobytes_line_value(line.substr(13));
        }
    }
    if (!total || !*total || !available || !*available) return {};
    return {**total, **available};
}

MemoryFigures physical_memory() {
    std::ifstream in("/proc/meminfo", std::ios::binary);
    if (!in) return {};
    // Read to the end rather than by size, as files under /proc report a size of zero.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    return parse_meminfo(text);
}

std::optional<std::string> host_name_from_buffer(std::string_view buffer) {
    buffer = buffer.substr(0, buffer.find('\0'));
    if (buffer.empty() || !is_valid_utf8(buffer)) return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> host_name() {
    long limit = sysconf(_SC_HOST_NAME_MAX);
    // sysconf answers -1 when it has no limit to give, so the compile-time HOST_NAME_MAX takes
    // over.
    std::vector<char> buffer(static_cast<std::size_t>(limit > 0 ? limit : HOST_NAME_MAX) + 1, '\0');
    // The last byte stays NUL: gethostname may leave a truncated name unterminated.
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    return host_name_from_buffer(std::string_view(buffer.data(), buffer.size()));
}

}  // namespace tarnwick::platform
