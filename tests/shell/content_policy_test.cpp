/*
 * Checks the content security policy for the shell's page: service addresses are reduced to
 * origins, and those join 'self' in connect-src. The tests go from single addresses, through a
 * policy built from a list, to the policy this build ships.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "shell/content_policy.hpp"

namespace {

using namespace tarnwick::shell;

TEST(ContentPolicy, TakesTheOriginOfHttpAddressesOnly) {
    struct Case {
        std::string_view address;
        std::string_view origin;
    };
    // An empty origin means the address is refused. A space, semicolon or quote leads to that,
    // because inside a policy it could end a source or start another directive.
    const Case cases[] = {
        {"https://api.modrinth.com/v2", "https://api.modrinth.com"},
        {"https://tarnwicking.com", "https://tarnwicking.com"},
        {"http://127.0.0.1:8123/panel?x=1", "http://127.0.0.1:8123"},
        {"http://[::1]:80#frag", "http://[::1]:80"},
        {"ftp://files.example", ""},
        {"https://", ""},
        {"tarnwicking.com", ""},
        {"https://evil.example; script-src *", ""},
        {"https://a.example'unsafe-inline'", ""},
        {"https://user@host.example", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(address_origin(c.address), c.origin) << c.address;
}

TEST(ContentPolicy, ConnectsOnlyToItsOwnOriginAndTheGivenServices) {
    // Both API versions share one origin, which is listed once; the javascript: address has none
    // and is left out.
    const std::array<std::string_view, 4> outside{"https://tarnwicking.com", "https://api.modrinth.com/v2",
                                                  "https://api.modrinth.com/v3", "javascript:alert(1)"};
    EXPECT_EQ(page_content_security_policy(outside),
              "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'; "
              "connect-src 'self' https://tarnwicking.com https://api.modrinth.com; img-src 'self' https: data:; "
              "style-src 'self' 'unsafe-inline'");
}

TEST(ContentPolicy, TheShippedPolicyNamesTheBuildsServicesAndNoInlineScript) {
    const std::string& policy = shipped_page_content_security_policy();
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self' http"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
    // The policy built above allows inline styles, so this search names script-src together with
    // 'unsafe-inline' instead of looking for the word alone.
    EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos) << policy;
}

}  // namespace
