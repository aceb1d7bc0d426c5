/*
 * Builds the Content-Security-Policy text from a list of outside addresses. Each address is cut
 * down to scheme and host, and the usable ones are joined to 'self' in connect-src; the other
 * directives are fixed text. The policy of this build comes from two addresses the build defines
 * as macros and is kept for the life of the process.
 */
#include "shell/content_policy.hpp"

#include <array>

#ifndef TARNWICK_PAGE_PANEL_BASE
#error "TARNWICK_PAGE_PANEL_BASE is set by the build (cmake/shell.cmake)"
#endif
#ifndef TARNWICK_PAGE_MODRINTH_API_BASE
#error "TARNWICK_PAGE_MODRINTH_API_BASE is set by the build (cmake/shell.cmake)"
#endif

namespace tarnwick::shell {

namespace {

// The colon admits a port and the brackets an IPv6 host. A space, semicolon or quote is refused,
// since it could end the origin inside the policy text.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
}

}  // namespace

std::string address_origin(std::string_view address) {
    std::string_view scheme;
    for (const std::string_view candidate : {"https://", "http://"}) {
        if (address.size() > candidate.size() && address.substr(0, candidate.size()) == candidate) scheme = candidate;
    }
    if (scheme.empty()) return {};
    const std::string_view rest = address.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty()) return {};
    for (const char c : host) {
        if (!is_host_char(c)) return {};
    }
    return std::string(scheme) + std::string(host);
}

std::string page_content_security_policy(std::span<const std::string_view> outside) {
    std::string connect = "'self'";
    for (const auto address : outside) {
        const std::string origin = address_origin(address);
        if (!origin.empty() && connect.find(" " + origin) == std::string::npos) connect += " " + origin;
    }
    return "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'; "
           "connect-src " +
           connect + "; img-src 'self' https: data:; style-src 'self' 'unsafe-inline'";
}

PageOutsideAddresses shipped_page_outside_addresses() {
    return {TARNWICK_PAGE_PANEL_BASE, TARNWICK_PAGE_MODRINTH_API_BASE};
}

const std::string& shipped_page_content_security_policy() {
    // Built on the first call and never changed, so the returned reference stays valid.
    static const std::string policy = [] {
        const auto addresses = shipped_page_outside_addresses();
        const std::array<std::string_view, 2> outside{addresses.panel_base, addresses.modrinth_api_base};
        return page_content_security_policy(outside);
    }();
    return policy;
}

}  // namespace tarnwick::shell
