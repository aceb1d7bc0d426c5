/*
 * Sends one GET and returns its body, or the client's error text behind the caller's prefix for
 * that failure.
 */
#include "net/fetch.hpp"

#include <fmt/format.h>

namespace tarnwick::net {

Result<std::string> fetch_body(HttpClient& client, std::string_view url, const FetchPrefixes& prefixes,
                               const StopCheck& stop) {
    auto response = check_status(http_get(client, url, {}, RedirectScope::any_origin, stop));
    if (response) return std::move(response->body);
    std::string_view prefix = prefixes.request;
    // A 404 whose body breaks off also counts here: check_status has already made it a status
    // failure.
    if (response.error().kind == HttpFailure::status) prefix = prefixes.status;
    if (response.error().kind == HttpFailure::body) prefix = prefixes.body;
    return fail(fmt::format("{}: {}", prefix, response.error().text));
}

}  // namespace tarnwick::net
