// The client's texts for an HTTP status.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::net {

// "404 Not Found"; "<unknown status code>" stands in for a reason the standard does not name.
std::string status_display(long status);

// "HTTP status client error (404 Not Found) for url (URL)" for 400-499, "... server error ..."
// for 500-599, nothing for any other status.
std::optional<std::string> status_error_text(long status, std::string_view url);

// "{text} for url ({url})", the shape of the client's texts about one address.
std::string with_url(std::string_view text, std::string_view url);

}  // namespace tarnwick::net
