// The HTTP client every network step uses, on libcurl. One configuration for the whole program:
// the user agent "TarnwickLauncher/0.1 (EMAIL)", one deadline per request that covers
// connecting, redirects and the whole body, HTTP/1.1 only, at most 10 redirects, only http and
// https (for the request and for every redirect), no compression, no cookies, the root
// certificates built into the program, and proxies taken only from the environment.
//
// Each operation builds its own client and drops it when done. A client keeps its connections
// between requests, so an operation's many requests to one host share one connection. A client
// may be used from several threads at once; each request then gets its own connection, and the
// connections share the client's name lookups and TLS sessions.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/stop_check.hpp"
#include "config/settings.hpp"
#include "net/proxies.hpp"

namespace tarnwick::net {

// The client's own texts that callers need to produce themselves.
inline constexpr std::string_view kBuilderError = "builder error";

inline constexpr std::chrono::milliseconds kDefaultRequestDeadline = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kAuthRequestDeadline = std::chrono::seconds(30);

// ---- The client -------------------------------------------------------------------------------

// The most an answer kept in memory may hold (manifests, descriptions, loader lists and
// profiles, Modrinth answers are all far smaller); a larger one fails as a Body failure with
// kAnswerTooLarge instead of growing the process without bound.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
inline constexpr std::string_view kAnswerTooLarge = "response body is larger than the launcher accepts";

// The root certificate list built into the program (PEM).
std::string_view embedded_root_certificates();

struct HttpClientConfig {
    std::string user_agent;
    std::chrono::milliseconds deadline = kDefaultRequestDeadline;
    ProxyEnvironment proxies;
    std::size_t max_answer_bytes = kMaxAnswerBytes;  // answers kept in memory; streamed ones are not bounded here
    // The roots a server's certificate must lead to (PEM); tests give their own.
    std::string_view root_certificates = embedded_root_certificates();
};

struct HttpClientState;

class HttpClient {
public:
    explicit HttpClient(HttpClientConfig config);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    const HttpClientConfig& config() const;
    // For the request functions below.
    HttpClientState& state() { return *state_; }

private:
    std::unique_ptr<HttpClientState> state_;
};

// "TarnwickLauncher/0.1 (" + the contact address + ")".
std::string user_agent_for(const Settings& settings);

// Builds a client with the given deadline and proxy environment. The error is "builder error".
Result<HttpClient> build_http_client(const Settings& settings, std::chrono::milliseconds deadline,
                                     const EnvLookup& env = platform::environment_variable);

// One per area; identical but for the deadline. Tests pass a short deadline.
Result<HttpClient> build_install_http_client(const Settings& settings,
                                             std::chrono::milliseconds deadline = kDefaultRequestDeadline);
Result<HttpClient> build_editor_http_client(const Settings& settings,
                                            std::chrono::milliseconds deadline = kDefaultRequestDeadline);
Result<HttpClient> build_auth_http_client(const Settings& settings,
                                          std::chrono::milliseconds deadline = kAuthRequestDeadline);
Result<HttpClient> build_modpack_http_client(const Settings& settings,
                                             std::chrono::milliseconds deadline = kDefaultRequestDeadline);

// ---- Requests ---------------------------------------------------------------------------------

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string final_url;  // after redirects
    HttpHeaders headers;    // of the final response, in order
    std::string body;
};

// How a request failed, in the order a caller reports it: no response head (connection, TLS,
// redirect, time-out, unusable URL), a refused status (only from check_status and the streamed
// GET), or a body that could not be read after the head arrived (time-out or connection lost).
enum class HttpFailure { request, status, body };

struct HttpError {
    HttpFailure kind = HttpFailure::request;
    std::string text;  // the client's own text, e.g. "error sending request for url (...)"
    long status = 0;   // the final status when a head arrived, else 0
    std::string final_url;  // the address answered, when a head arrived
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// Which redirects a request follows. A request that carries secrets (a form with a code or a
// token, a bearer header) takes only redirects that keep its origin (scheme, host and port): a
// 307 or 308 sends the body again to wherever it points. The address checked is the one the
// client goes to, for every 3xx (a 304 with a Location too). Another origin then fails as a
// Request failure with kRedirectToAnotherOrigin and the URL that answered, and nothing is sent
// there.
enum class RedirectScope { any_origin, same_origin };
inline constexpr std::string_view kRedirectToAnotherOrigin = "redirect to another origin refused";

// Asked again and again while a transfer is under way, also while it waits for an answer that
// does not come (libcurl's progress callback: about once a second at the least); true ends the
// transfer there, as a Request failure before the head and a Body failure after it.
using StopCheck = tarnwick::StopCheck;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    RedirectScope redirects = RedirectScope::any_origin;
    StopCheck stop = {};  // none: the request ends only by itself or at its deadline
};

// Sends one request and reads the whole body; any status is an answer. A 3xx with a Location
// that is not empty (the first such) is followed as soon as its head has arrived, none of its
// body read, to the address libcurl's own following takes: made absolute, blanks and bytes
// outside ASCII percent-encoded; one that is still no usable address fails as a Request failure
// with "error following redirect". A 3xx without one is the final answer, with its own headers
// and body.
HttpResult<HttpResponse> http_send(HttpClient& client, const HttpRequest& request);
HttpResult<HttpResponse> http_get(HttpClient& client, std::string_view url, const HttpHeaders& headers = {},
                                  RedirectScope redirects = RedirectScope::any_origin, const StopCheck& stop = {});
// A form body, encoded as application/x-www-form-urlencoded.
HttpResult<HttpResponse> http_post_form(HttpClient& client, std::string_view url,
                                        const std::vector<std::pair<std::string, std::string>>& fields,
                                        const HttpHeaders& headers = {},
                                        RedirectScope redirects = RedirectScope::any_origin,
                                        const StopCheck& stop = {});
// A JSON body with content type application/json.
HttpResult<HttpResponse> http_post_json(HttpClient& client, std::string_view url, std::string_view json,
                                        const HttpHeaders& headers = {},
                                        RedirectScope redirects = RedirectScope::any_origin,
                                        const StopCheck& stop = {});

// A status from 400 to 599 becomes a Status failure with the client's status text. A body
// failure after such a status is reported as the status failure: the status came first.
HttpResult<HttpResponse> check_status(HttpResult<HttpResponse> result);

// Receives the body piece by piece; returning false stops the transfer (a Body failure).
using BodySink = std::function<bool(std::string_view piece)>;

struct HttpHead {
    long status = 0;
    std::string final_url;
};

// Sees the final answer's status and headers once, before its first body piece; returning false
// stops the transfer (a Body failure).
using HeadSink = std::function<bool(long status, const HttpHeaders& headers)>;

// A GET whose body goes to `sink` instead of memory. A final status outside 200 to 299 (a 3xx
// that leads nowhere included) ends the transfer with a Status failure (the usual texts for 400 to 599, else "HTTP status
// is not a success (...) for url (...)"); the sinks then see nothing.
HttpResult<HttpHead> http_get_streamed(HttpClient& client, std::string_view url, const BodySink& sink,
                                       const HeadSink& on_head = {}, const StopCheck& stop = {});

// The failure for a libcurl result code, given whether the final response head had arrived and
// the URL the client was requesting.
HttpError transfer_error(int curl_code, bool head_received, std::string_view url);

}  // namespace tarnwick::net
