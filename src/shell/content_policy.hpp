// The Content-Security-Policy every file of the page's own origin is served with. It keeps the
// page to its own embedded scripts (no inline or injected script runs, so nothing that slips
// into the page's HTML can reach the bridge's commands) and lets it connect only to its own
// origin and the outside services it calls itself. The bridge's injected script is a user
// script of the web view and is not subject to it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::shell {

// The origin ("https://api.modrinth.com") of an http or https address with any path; empty for
// any other scheme, or for a host part holding characters no host has (so a setting can never
// add a directive of its own).
std::string address_origin(std::string_view address);

// The policy with `connect-src` limited to the page's origin and the origins of `outside`
// (addresses with no usable origin are left out).
std::string page_content_security_policy(std::span<const std::string_view> outside);

// The outside addresses this build's page was built with and calls itself.
struct PageOutsideAddresses {
    std::string_view panel_base;
    std::string_view modrinth_api_base;
};
PageOutsideAddresses shipped_page_outside_addresses();

// The policy of this build: the outside addresses the page was built with (the hosting panel
// base and the Modrinth API).
const std::string& shipped_page_content_security_policy();

}  // namespace tarnwick::shell
