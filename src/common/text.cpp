#include "common/text.hpp"

#include <cstdint>
#include <optional>

namespace tarnwick {
namespace {

// What a lead byte asks of the sequence it begins: its length and the range of its second byte.
// The ranges follow the Unicode standard's table of well-formed byte sequences, so overlong forms
// and surrogates are refused. None for ASCII and for bytes that cannot lead.
struct LeadByte {
    std::size_t need;
    unsigned lo, hi;
};
std::optional<LeadByte> lead_byte(unsigned b0) {
    if (b0 >= 0xC2 && b0 <= 0xDF) return LeadByte{2, 0x80, 0xBF};
    if (b0 >= 0xE0 && b0 <= 0xEF) return LeadByte{3, b0 == 0xE0 ? 0xA0u : 0x80u, b0 == 0xED ? 0x9Fu : 0xBFu};
    if (b0 >= 0xF0 && b0 <= 0xF4) return LeadByte{4, b0 == 0xF0 ? 0x90u : 0x80u, b0 == 0xF4 ? 0x8Fu : 0xBFu};
    return std::nullopt;
}

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the bytes there do not
// begin one.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i) {
    auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(bytes[k]); };
    const unsigned b0 = at(i);
    if (b0 < 0x80) return 1;
    const auto lead = lead_byte(b0);
    if (!lead) return 0;
    if (i + lead->need > bytes.size()) return 0;
    if (at(i + 1) < lead->lo || at(i + 1) > lead->hi) return 0;
    for (std::size_t k = 2; k < lead->need; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return lead->need;
}

// How many bytes of an invalid sequence one U+FFFD stands for: the longest prefix that could
// still have begun a valid sequence, at least one byte.
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t i) {
    auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(bytes[k]); };
    const auto lead = lead_byte(at(i));
    if (!lead) return 1;
    std::size_t k = 1;
    for (; k < lead->need && i + k < bytes.size(); ++k) {
        const unsigned b = at(i + k);
        const unsigned l = k == 1 ? lead->lo : 0x80, h = k == 1 ? lead->hi : 0xBF;
        if (b < l || b > h) break;
    }
    return k;
}

// A character no one-line quote keeps: the C0 and C1 controls, DEL, the two Unicode separators,
// and the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
// with which a quoted text could make the message around it read in another order.
bool is_control_character(std::string_view character) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
    if (character.size() == 1) return byte(0) < 0x20 || byte(0) == 0x7F;
    if (character.size() == 2) return byte(0) == 0xC2 && byte(1) <= 0x9F;
    if (character.size() != 3 || byte(0) != 0xE2) return false;
    if (byte(1) == 0x80) return byte(2) >= 0xA8 && byte(2) <= 0xAE;  // U+2028 to U+202E
    return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;  // U+2066 to U+2069
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = valid_sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = valid_sequence_length(bytes, i);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_prefix_length(bytes, i);
        }
    }
    return out;
}

std::string quoted_excerpt(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Character by character, so that a body of any size costs only what is kept of it.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = valid_sequence_length(text, i);
        std::string_view character = text.substr(i, length);
        if (length == 0) {
            character = kReplacement;
            length = invalid_prefix_length(text, i);
        }
        if (is_control_character(character)) character = " ";
        if (out.size() + character.size() > kQuotedExcerptBytes) return out + "\xE2\x80\xA6";
        out += character;
        i += length;
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string path_argument(const std::filesystem::path& path) { return path.native(); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string_view utf8_prefix_bytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string_view utf8_suffix_bytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t start = text.size() - bytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

}  // namespace tarnwick
