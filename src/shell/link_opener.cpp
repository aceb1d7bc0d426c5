#include "shell/link_opener.hpp"

#include <array>

namespace tarnwick::shell {
namespace {

constexpr std::array<std::string_view, 4> kScopePrefixes{"http://", "https://", "mailto:", "tel:"};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool opener_url_allowed(std::string_view url) {
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    for (const auto prefix : kScopePrefixes) {
        if (starts_with_ignoring_case(url, prefix)) return true;
    }
    return false;
}

std::string opener_url_rejection_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace tarnwick::shell
