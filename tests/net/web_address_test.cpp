/*
 * Checks how a url's scheme is read and which urls count as web addresses, from one table run
 * through three functions. url_scheme() gives the lower-case scheme or nothing, is_web_scheme()
 * judges that result, and is_web_address() judges the whole url by itself. The last is stricter,
 * since it also wants "//" after the colon.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/web_address.hpp"

namespace tarnwick::net {
namespace {

TEST(WebAddress, SchemeAndWhetherItIsFetched) {
    struct Case {
        std::string_view url;
        std::optional<std::string> scheme;
        bool web_scheme;   // its scheme is http or https
        bool web_address;  // and "//" follows
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:1/a", "http", true, true},
        {"https://libs.example/a.jar", "https", true, true},
        {"HTTPS://X/y", "https", true, true},
        {"Http://h", "http", true, true},
        {"http:h/x", "http", true, false},
        {"https:", "https", true, false},
        {"https:/h", "https", true, false},
        {"file:///etc/passwd", "file", false, false},
        {"FILE:///etc/passwd", "file", false, false},
        {"ftp://host/x", "ftp", false, false},
        {"gopher://h/", "gopher", false, false},
        {"data:,x", "data", false, false},
        {"dict://host:11211/", "dict", false, false},
        {"c:\\x.jar", "c", false, false},
        {"svn+ssh://h/x", "svn+ssh", false, false},
        {"a1.-+:x", "a1.-+", false, false},
        {"httpx://h", "httpx", false, false},
        {"", std::nullopt, false, false},
        {"no address", std::nullopt, false, false},
        {"/relative/path", std::nullopt, false, false},
        {"libs.example/a.jar", std::nullopt, false, false},
        {":x", std::nullopt, false, false},
        {"1a:b", std::nullopt, false, false},
        {"ht tp://h", std::nullopt, false, false},
        {"/x:y", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        const auto scheme = url_scheme(c.url);
        EXPECT_EQ(scheme, c.scheme);
        // The scheme is tested before it is read, so a url without one counts as false here.
        EXPECT_EQ(scheme && is_web_scheme(*scheme), c.web_scheme);
        EXPECT_EQ(is_web_address(c.url), c.web_address);
    }
}

}  // namespace
}  // namespace tarnwick::net
