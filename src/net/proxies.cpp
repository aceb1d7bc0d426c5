/*
 * Reads the proxy variables into a struct, then picks from it by a URL's scheme, so the choice
 * itself never looks at the environment.
 */
#include "net/proxies.hpp"

#include "net/web_address.hpp"

namespace tarnwick::net {

ProxyEnvironment read_proxy_environment(const EnvLookup& env) {
    if (env("REQUEST_METHOD").has_value()) return {};
    auto first_set = [&](std::string_view upper, std::string_view lower) -> std::string {
        for (auto name : {upper, lower}) {
            if (auto value = env(name); value && !value->empty()) return *value;
        }
        return {};
    };
    // ALL_PROXY only fills gaps: with it and HTTPS_PROXY set, https keeps its own value and http
    // takes the shared one.
    const auto all = first_set("ALL_PROXY", "all_proxy");
    ProxyEnvironment proxies;
    proxies.http = first_set("HTTP_PROXY", "http_proxy");
    if (proxies.http.empty()) proxies.http = all;
    proxies.https = first_set("HTTPS_PROXY", "https_proxy");
    if (proxies.https.empty()) proxies.https = all;
    proxies.no_proxy = first_set("NO_PROXY", "no_proxy");
    return proxies;
}

ProxyChoice proxy_for_url(const ProxyEnvironment& proxies, std::string_view url) {
    const auto scheme = url_scheme(url);
    ProxyChoice choice;
    if (scheme == "http") choice.proxy = proxies.http;
    if (scheme == "https") choice.proxy = proxies.https;
    // Without a proxy the exceptions stay empty too, so such choices compare equal whatever
    // NO_PROXY holds.
    if (!choice.proxy.empty()) choice.no_proxy = proxies.no_proxy;
    return choice;
}

}  // namespace tarnwick::net
