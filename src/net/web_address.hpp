// Which addresses are fetched over the web: the one reading of an address's scheme, for the
// proxy choice, the HTTP client's own check, and the checks of addresses taken from downloaded
// metadata (game/cache_paths) and of mod files (instances/mod_editing), which word their refusals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::net {

// The scheme of an absolute address, in lower case: a letter, then letters, digits, "+", "-"
// or ".", up to the first ":". None when the text starts otherwise ("no address", "/path",
// ":x", "1a:b").
std::optional<std::string> url_scheme(std::string_view url);

// Whether a scheme (as url_scheme gives it, in lower case) is one fetched over the web: http or
// https.
bool is_web_scheme(std::string_view scheme);

// Whether the text is a web address written out in full: a web scheme in any case, then "//"
// ("http://h/x", "HTTPS://h"; not "http:h", "file:///x" or "h/x").
bool is_web_address(std::string_view url);

}  // namespace tarnwick::net
