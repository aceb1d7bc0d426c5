// The HTTP client every network step uses, on libcurl. One configuration for the whole program:
// the user agent "TarnwickLauncher/0.1 (EMAIL)", one deadline per request that covers
// connecting, redirects and the whole body, HTTP/1.1 only, at most 10 redirects, only http and
// https (for the request and for every redirect), no compression, no cookies, the root
// certificates built into the program, and proxies taken only from the environment.
//
// Each operation builds its own client and drops it when done. A client keeps its connections
// between requests, so an operation's many requests to one host share one connection. A client
// may be used from several threads at once; each request then gets its own connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.hpp"
#include "common/result.hpp"

namespace tarnwick::net {

// The client's own texts that callers need to produce themselves.
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kErrorDecodingResponseBody = "error decoding response body";

inline constexpr std::chrono::milliseconds kDefaultRequestDeadline = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kAuthRequestDeadline = std::chrono::seconds(30);

// ---- Proxies from the environment -------------------------------------------------------------

// Looks up one environment variable; empty optional when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_environment(std::string_view name);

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

// ---- The client -------------------------------------------------------------------------------

struct HttpClientConfig {
    std::string user_agent;
    std::chrono::milliseconds deadline = kDefaultRequestDeadline;
    ProxyEnvironment proxies;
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
                                     const EnvLookup& env = process_environment);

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
enum class HttpFailure { Request, Status, Body };

struct HttpError {
    HttpFailure kind = HttpFailure::Request;
    std::string text;  // the client's own text, e.g. "error sending request for url (...)"
    long status = 0;   // the final status when a head arrived, else 0
    std::string final_url;  // the address answered, when a head arrived
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
};

// Sends one request and reads the whole body; any status is an answer.
HttpResult<HttpResponse> http_send(HttpClient& client, const HttpRequest& request);
HttpResult<HttpResponse> http_get(HttpClient& client, std::string_view url, const HttpHeaders& headers = {});
// A form body, encoded as application/x-www-form-urlencoded.
HttpResult<HttpResponse> http_post_form(HttpClient& client, std::string_view url,
                                        const std::vector<std::pair<std::string, std::string>>& fields,
                                        const HttpHeaders& headers = {});
// A JSON body with content type application/json.
HttpResult<HttpResponse> http_post_json(HttpClient& client, std::string_view url, std::string_view json,
                                        const HttpHeaders& headers = {});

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

// A GET whose body goes to `sink` instead of memory. A status from 400 to 599 ends the transfer
// at the head with a Status failure; the sinks then see nothing.
HttpResult<HttpHead> http_get_streamed(HttpClient& client, std::string_view url, const BodySink& sink,
                                       const HeadSink& on_head = {});

// ---- Texts ------------------------------------------------------------------------------------

// "404 Not Found"; "<unknown status code>" stands in for a reason the standard does not name.
std::string status_display(long status);

// "HTTP status client error (404 Not Found) for url (URL)" for 400-499, "... server error ..."
// for 500-599, nothing for any other status.
std::optional<std::string> status_error_text(long status, std::string_view url);

// The failure for a libcurl result code, given whether the final response head had arrived and
// the URL the client was requesting.
HttpError transfer_error(int curl_code, bool head_received, std::string_view url);

// ---- Encoding ---------------------------------------------------------------------------------

// One path segment with every byte outside RFC 3986's unreserved set as %XX, and the dots of
// a bare "." or ".." as %2E.
std::string percent_encode_path_segment(std::string_view segment);
// application/x-www-form-urlencoded ("a=b&c=d", blanks as "+").
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

// The root certificate list built into the program (PEM).
std::string_view embedded_root_certificates();

}  // namespace tarnwick::net
