#include "net/proxies.hpp"

#include "common/ascii.hpp"

namespace tarnwick::net {

ProxyEnvironment read_proxy_environment(const EnvLookup& env) {
    if (env("REQUEST_METHOD").has_value()) return {};
    auto first_set = [&](std::string_view upper, std::string_view lower) -> std::string {
        for (auto name : {upper, lower}) {
            if (auto value = env(name); value && !value->empty()) return *value;
        }
        return {};
    };
    const auto all = first_set("ALL_PROXY", "all_proxy");
    ProxyEnvironment proxies;
    proxies.http = first_set("HTTP_PROXY", "http_proxy");
    if (proxies.http.empty()) proxies.http = all;
    proxies.https = first_set("HTTPS_PROXY", "https_proxy");
    if (proxies.https.empty()) proxies.https = all;
    proxies.no_proxy = first_set("NO_PROXY", "no_proxy");
    return proxies;
}

namespace {

// The scheme of an absolute URL in lower case, or nothing when the URL has none.
std::optional<std::string> url_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool alpha = is_ascii_letter(c);
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(i > 0 && other)) return std::nullopt;
    }
    return ascii_lowercase(url.substr(0, colon));
}

}  // namespace

ProxyChoice proxy_for_url(const ProxyEnvironment& proxies, std::string_view url) {
    const auto scheme = url_scheme(url);
    ProxyChoice choice;
    if (scheme == "http") choice.proxy = proxies.http;
    if (scheme == "https") choice.proxy = proxies.https;
    if (!choice.proxy.empty()) choice.no_proxy = proxies.no_proxy;
    return choice;
}

}  // namespace tarnwick::net
