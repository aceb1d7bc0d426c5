// The link opener's scope: which addresses the page may hand to the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::shell {

// True when `url` matches one of "http://*", "https://*", "mailto:*" or "tel:*" (the scheme
// compared without regard to ASCII case, as a URL parser would). Addresses holding control
// characters or blanks are outside the scope: they are never well-formed addresses.
bool opener_url_allowed(std::string_view url);

// "Not allowed to open url " followed by the address.
std::string opener_url_rejection_text(std::string_view url);

}  // namespace tarnwick::shell
