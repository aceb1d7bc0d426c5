// One GET of a service whose answer is read whole, with the caller's three step prefixes for
// the three ways it can fail: no response head, a status from 400 to 599, a body that cannot be
// read.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"

namespace tarnwick::net {

struct FetchPrefixes {
    std::string_view request;  // e.g. "fabric loader list"
    std::string_view status;   // e.g. "fabric loader http"
    std::string_view body;     // e.g. "fabric loader parse"
};

// The body, or "{prefix}: {client text}". A `stop` that turns true ends the request where it
// stands, as the client's failure it then is (no head yet: the request prefix).
Result<std::string> fetch_body(HttpClient& client, std::string_view url, const FetchPrefixes& prefixes,
                               const StopCheck& stop = {});

}  // namespace tarnwick::net
