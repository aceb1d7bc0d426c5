// The proxies a transfer uses, taken only from the environment by the usual variables.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace tarnwick::net {

// Looks up one environment variable; empty optional when it is not set.
using EnvLookup = platform::EnvironmentLookup;

// The proxies the environment asks for; an empty text means "no proxy". Each variable is read in
// upper case first, then in lower case (an empty value counts as unset). HTTP_PROXY serves http,
// HTTPS_PROXY https, ALL_PROXY a scheme whose own variable is unset; NO_PROXY lists exceptions.
// When REQUEST_METHOD is set (a CGI environment, where HTTP_PROXY may come from a request
// header) no proxy is used at all.
struct ProxyEnvironment {
    std::string http;
    std::string https;
    std::string no_proxy;
};
ProxyEnvironment read_proxy_environment(const EnvLookup& env);

// What is set on a transfer for one URL: the proxy ("" for none) and the exceptions.
struct ProxyChoice {
    std::string proxy;
    std::string no_proxy;
    bool operator==(const ProxyChoice&) const = default;
};
ProxyChoice proxy_for_url(const ProxyEnvironment& proxies, std::string_view url);

}  // namespace tarnwick::net
