/*
 * Reads an address's scheme into lower case, so the web checks built on it can compare exact text.
 */
#include "net/web_address.hpp"

#include "common/ascii.hpp"

namespace tarnwick::net {

std::optional<std::string> url_scheme(std::string_view url) {
    const auto colon = url.find(':');
    // A colon at 0 would skip the loop below and yield an empty scheme.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool other = is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
        if (!is_ascii_letter(c) && !(i > 0 && other)) return std::nullopt;
    }
    return ascii_lowercase(url.substr(0, colon));
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool is_web_address(std::string_view url) {
    const auto scheme = url_scheme(url);
    return scheme && is_web_scheme(*scheme) && url.substr(scheme->size() + 1).starts_with("//");
}

}  // namespace tarnwick::net
