/*
 * Fetches a URL's body with one GET; a failure becomes a single text led by the caller's prefix
 * for its kind, the request prefix serving wherever neither status nor body fits.
 */
#include "instances/service_fetch.hpp"

#include <fmt/format.h>

namespace tarnwick {

Result<std::string> fetch_body(net::HttpClient& client, std::string_view url, const FetchPrefixes& prefixes) {
    auto response = net::check_status(net::http_get(client, url));
    if (response) return std::move(response->body);
    std::string_view prefix = prefixes.request;
    if (response.error().kind == net::HttpFailure::Status) prefix = prefixes.status;
    if (response.error().kind == net::HttpFailure::Body) prefix = prefixes.body;
    return fail(fmt::format("{}: {}", prefix, response.error().text));
}

}  // namespace tarnwick
