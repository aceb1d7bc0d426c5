/*
 * Judges an address by its bytes and then by its prefix, without parsing it as a URL.
 */
#include "shell/link_opener.hpp"

#include <array>

#include "common/ascii.hpp"

namespace tarnwick::shell {
namespace {

constexpr std::array<std::string_view, 4> kScopePrefixes{"http://", "https://", "mailto:", "tel:"};

}  // namespace

bool opener_url_allowed(std::string_view url) {
    for (const char c : url) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the blank test
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    for (const auto prefix : kScopePrefixes) {
        if (starts_with_ignoring_ascii_case(url, prefix)) return true;
    }
    return false;
}

std::string opener_url_rejection_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace tarnwick::shell
