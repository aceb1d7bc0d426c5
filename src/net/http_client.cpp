#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "common/ascii.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"
#include "net/url_encoding.hpp"
#include "net/web_address.hpp"

namespace tarnwick::net {

extern const unsigned char kEmbeddedRootCertificates[];
extern const std::size_t kEmbeddedRootCertificates_size;

std::string_view embedded_root_certificates() {
    return {reinterpret_cast<const char*>(kEmbeddedRootCertificates), kEmbeddedRootCertificates_size};
}

// ---- Client -----------------------------------------------------------------------------------

namespace {

// Root certificates read once from PEM text into the form a TLS context takes.
struct RootCertificates {
    std::vector<X509*> certificates;

    explicit RootCertificates(std::string_view pem) {
        BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (input == nullptr) return;
        while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
            certificates.push_back(certificate);
        }
        BIO_free(input);
        ERR_clear_error();  // the end of the text reads as an error
    }
    ~RootCertificates() {
        for (X509* certificate : certificates) X509_free(certificate);
    }
    RootCertificates(const RootCertificates&) = delete;
    RootCertificates& operator=(const RootCertificates&) = delete;
};

// The built-in list is the same for every client: read once, on the first secure connection.
const RootCertificates& embedded_roots() {
    static const RootCertificates roots(embedded_root_certificates());
    return roots;
}

}  // namespace

// Idle transfer handles with their open connections. A request takes one (the most recently
// used, so sequential requests keep using one connection) and gives it back afterwards. Every
// handle of a client shares its name lookups and TLS sessions, so a second connection to a host
// resumes the first one's session instead of a full handshake.
struct HttpClientState {
    HttpClientConfig config;
    std::mutex mutex;
    std::vector<CURL*> idle;

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

    std::once_flag roots_read;
    std::unique_ptr<RootCertificates> own_roots;  // only for a client given other roots than the built-in

    const RootCertificates& roots() {
        if (config.root_certificates.data() == embedded_root_certificates().data()) return embedded_roots();
        std::call_once(roots_read,
                       [this] { own_roots = std::make_unique<RootCertificates>(config.root_certificates); });
        return *own_roots;
    }

    ~HttpClientState() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
        if (share != nullptr) curl_share_cleanup(share);
    }
};

namespace {

void lock_shared_data(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpClientState*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
}
void unlock_shared_data(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpClientState*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
}

// None when sharing cannot be set up: the handles then keep their lookups and sessions apart.
CURLSH* make_share(HttpClientState& state) {
    CURLSH* share = curl_share_init();
    if (share == nullptr) return nullptr;
    bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_shared_data) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_shared_data) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(&state)) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
        curl_share_cleanup(share);
        return nullptr;
    }
    return share;
}

}  // namespace

HttpClient::HttpClient(HttpClientConfig config) : state_(std::make_unique<HttpClientState>()) {
    state_->config = std::move(config);
    state_->share = make_share(*state_);
}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
const HttpClientConfig& HttpClient::config() const { return state_->config; }

std::string user_agent_for(const Settings& settings) {
    return fmt::format("TarnwickLauncher/0.1 ({})", settings.contactEmail);
}

namespace {
CURL* new_transfer_handle(HttpClientState& state);
}  // namespace

Result<HttpClient> build_http_client(const Settings& settings, std::chrono::milliseconds deadline,
                                     const EnvLookup& env) {
    static std::once_flag initialised;
    static CURLcode init_result = CURLE_OK;
    std::call_once(initialised, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init_result != CURLE_OK) return fail(std::string(kBuilderError));

    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    if (version == nullptr || (version->features & CURL_VERSION_SSL) == 0) {
        return fail(std::string(kBuilderError));
    }

    HttpClientConfig config;
    config.user_agent = user_agent_for(settings);
    config.deadline = deadline;
    config.proxies = read_proxy_environment(env);
    HttpClient client(std::move(config));
    // Make one transfer handle now, so a client that cannot work fails here and not later.
    CURL* handle = new_transfer_handle(client.state());
    if (handle == nullptr) return fail(std::string(kBuilderError));
    client.state().idle.push_back(handle);
    return client;
}

Result<HttpClient> build_install_http_client(const Settings& settings, std::chrono::milliseconds deadline) {
    return build_http_client(settings, deadline);
}
Result<HttpClient> build_editor_http_client(const Settings& settings, std::chrono::milliseconds deadline) {
    return build_http_client(settings, deadline);
}
Result<HttpClient> build_auth_http_client(const Settings& settings, std::chrono::milliseconds deadline) {
    return build_http_client(settings, deadline);
}
Result<HttpClient> build_modpack_http_client(const Settings& settings, std::chrono::milliseconds deadline) {
    return build_http_client(settings, deadline);
}

HttpError transfer_error(int curl_code, bool head_received, std::string_view url) {
    const auto code = static_cast<CURLcode>(curl_code);
    switch (code) {
        case CURLE_URL_MALFORMAT: return {HttpFailure::request, std::string(kBuilderError), 0, {}};
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first URL's scheme is checked before sending; this one came from a redirect.
        case CURLE_TOO_MANY_REDIRECTS: return {HttpFailure::request, with_url("error following redirect", url), 0, {}};
        case CURLE_BAD_CONTENT_ENCODING:
            return {HttpFailure::body, std::string(json::kErrorDecodingResponseBody), 0, {}};
        default: break;
    }
    if (head_received) return {HttpFailure::body, "request or response body error", 0, {}};
    return {HttpFailure::request, with_url("error sending request", url), 0, {}};
}

// ---- Transfers --------------------------------------------------------------------------------

namespace {

// A transfer handle borrowed from the client for one request.
class HandleLease {
public:
    explicit HandleLease(HttpClientState& state) : state_(state) {
        std::lock_guard lock(state_.mutex);
        if (!state_.idle.empty()) {
            handle_ = state_.idle.back();
            state_.idle.pop_back();
        }
        if (handle_ == nullptr) handle_ = new_transfer_handle(state_);
    }
    ~HandleLease() {
        if (handle_ == nullptr) return;
        std::lock_guard lock(state_.mutex);
        state_.idle.push_back(handle_);
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;
    CURL* get() const { return handle_; }

private:
    HttpClientState& state_;
    CURL* handle_ = nullptr;
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

// What the callbacks learn during one transfer. A request that is redirected is one transfer
// per address; `start_hop` clears what one address answered before the next is asked.
struct TransferState {
    const BodySink* sink = nullptr;  // else the body is kept in `body`, up to `max_body_bytes`
    const HeadSink* head_sink = nullptr;
    const StopCheck* stop = nullptr;  // polled by the progress callback
    std::size_t max_body_bytes = kMaxAnswerBytes;
    bool body_too_large = false;
    // A streamed download takes only a success: any other final answer ends the transfer.
    bool stop_unless_success = false;

    long current_status = 0;
    HttpHeaders current_headers;

    bool head_received = false;
    long final_status = 0;
    HttpHeaders final_headers;
    std::string body;
    std::size_t body_bytes = 0;  // of an answer not streamed to `sink`

    // The first Location of the answer under way that is not empty, as libcurl's own following
    // takes it ("Location:" at the very start of the line, the value without its surrounding
    // blanks).
    std::optional<std::string> current_location;
    // Where a 3xx head leads: the transfer ends at that head, so none of its body is waited for
    // or read, however slow, long or endless it is.
    std::optional<std::string> redirect_location;

    bool stopped_at_status = false;

    void start_hop() {
        current_status = 0;
        current_headers.clear();
        head_received = false;
        final_status = 0;
        final_headers.clear();
        body.clear();
        body_bytes = 0;
        current_location.reset();
        redirect_location.reset();
    }
};

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// The origin of `url`, resolved against `base` when one is given (a Location may be relative).
std::optional<Origin> origin_of(const std::string& url, const char* base = nullptr) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    bool ok = base == nullptr || curl_url_set(parsed, CURLUPART_URL, base, 0) == CURLUE_OK;
    ok = ok && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    std::optional<Origin> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = Origin{ascii_lowercase(scheme), ascii_lowercase(host), port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<TransferState*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        const auto blank = line.find(' ');
        transfer.current_status = blank == std::string_view::npos ? 0 : std::atol(line.data() + blank + 1);
        transfer.current_headers.clear();
        transfer.current_location.reset();
        return length;
    }
    if (trim(line).empty()) {
        const long status = transfer.current_status;
        // An interim answer: not the final head yet.
        if (status >= 100 && status < 200) return length;
        transfer.head_received = true;
        transfer.final_status = status;
        transfer.final_headers = std::move(transfer.current_headers);
        transfer.current_headers.clear();
        if (status >= 300 && status < 400 && transfer.current_location) {
            transfer.redirect_location = std::move(transfer.current_location);
            return 0;  // ends the transfer: the answer is followed, not read
        }
        if (transfer.stop_unless_success && (status < 200 || status > 299)) {
            transfer.stopped_at_status = true;
            return 0;  // ends the transfer: the body of a refused answer is not wanted
        }
        if (transfer.head_sink != nullptr && *transfer.head_sink &&
            !(*transfer.head_sink)(status, transfer.final_headers)) {
            return 0;
        }
        return length;
    }
    constexpr std::string_view kLocation = "location:";
    if (!transfer.current_location && starts_with_ignoring_ascii_case(line, kLocation)) {
        if (const auto value = trim(line.substr(kLocation.size())); !value.empty()) {
            transfer.current_location = std::string(value);
        }
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.current_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                              std::string(trim(line.substr(colon + 1))));
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<TransferState*>(user);
    const size_t length = size * count;
    if (!transfer.head_received) return length;
    if (transfer.sink != nullptr) {
        if (!(*transfer.sink)(std::string_view(data, length))) return 0;
        return length;
    }
    if (length > transfer.max_body_bytes - std::min(transfer.max_body_bytes, transfer.body_bytes)) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body_bytes += length;
    transfer.body.append(data, length);
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<TransferState*>(user);
    return transfer.stop != nullptr && stop_requested(*transfer.stop) ? 1 : 0;
}

std::string effective_url(CURL* handle, std::string_view fallback) {
    char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
        return url;
    }
    return std::string(fallback);
}

// Checks the URL the caller gave before anything is sent: it must parse and be http or https.
std::optional<HttpError> refuse_unusable_url(std::string_view url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return HttpError{HttpFailure::request, std::string(kBuilderError), 0, {}};
    const std::string text(url);
    const CURLUcode set = curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0);
    char* scheme = nullptr;
    std::optional<std::string> lowered;
    if (set == CURLUE_OK && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        lowered = ascii_lowercase(scheme);
        curl_free(scheme);
    }
    curl_url_cleanup(parsed);
    if (!lowered) return HttpError{HttpFailure::request, std::string(kBuilderError), 0, {}};
    if (!is_web_scheme(*lowered)) {
        return HttpError{HttpFailure::request, with_url(kBuilderError, url), 0, {}};
    }
    return std::nullopt;
}

// The roots go into every TLS context a handle makes, read once, instead of a certificate text
// set on the handle: libcurl copies such a text into every connection it sets up, plain http
// included, and reads it again for every handshake.
CURLcode add_root_certificates(CURL*, void* tls_context, void* user) {
    const auto& roots = static_cast<HttpClientState*>(user)->roots();
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(tls_context));
    if (store == nullptr || roots.certificates.empty()) return CURLE_SSL_CACERT_BADFILE;
    for (X509* certificate : roots.certificates) X509_STORE_add_cert(store, certificate);
    ERR_clear_error();  // a root listed twice is not an error worth keeping
    return CURLE_OK;
}

// What every request of a handle shares, set once when the handle is made. Any option that
// fails to apply leaves no handle: the request is then a builder failure rather than a request
// sent with less than the configuration.
CURL* new_transfer_handle(HttpClientState& state) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return nullptr;
    const HttpClientConfig& config = state.config;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };
    set(CURLOPT_NOSIGNAL, 1L);
    // A stopped request returns at once even while its name lookup runs: the lookup's thread is
    // left to finish (and clean up) on its own instead of being waited for, which with a name
    // server that does not answer is the resolver's whole time-out (10 s and more). A libcurl
    // older than 7.87 does not know the option: a stop then waits for the lookup, and every
    // request still works.
    if (const CURLcode quick = curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
        quick != CURLE_OK && quick != CURLE_UNKNOWN_OPTION) {
        ok = false;
    }
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, config.user_agent.c_str());
    // Redirects are followed by `perform`, which sees the very address libcurl would go to
    // before anything is sent there.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Addresses come from downloaded metadata: never let a request reach file:// or the like.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Only the built-in roots, always verified.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &add_root_certificates);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&state));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    if (state.share != nullptr) set(CURLOPT_SHARE, state.share);
    if (!ok) {
        curl_easy_cleanup(handle);
        return nullptr;
    }
    return handle;
}

// What differs between the requests of a handle. Every option a request may set is set here
// each time, so nothing of the previous request carries over.
bool configure_request(CURL* handle, const HttpRequest& request, const HeaderList& headers, TransferState& transfer,
                       const ProxyChoice& proxy, std::chrono::milliseconds time_left) {
    static const curl_blob roots{const_cast<unsigned char*>(kEmbeddedRootCertificates), kEmbeddedRootCertificates_size,
                                 CURL_BLOB_NOCOPY};
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    // What is left of the request's one deadline; 0 would mean "no deadline" to libcurl.
    set(CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(time_left.count())));
    // Always explicit: "" keeps libcurl from applying its own reading of the environment.
    set(CURLOPT_PROXY, proxy.proxy.c_str());
    set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    // A TLS proxy is checked against the same roots; the text is set only where one is used.
    set(CURLOPT_PROXY_CAINFO_BLOB, ascii_lowercase(proxy.proxy.substr(0, 8)) == "https://" ? &roots : nullptr);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_HTTPHEADER, headers.list);
    // The progress callback runs only for a request that can be stopped.
    const bool stoppable = transfer.stop != nullptr && *transfer.stop;
    set(CURLOPT_NOPROGRESS, stoppable ? 0L : 1L);
    set(CURLOPT_XFERINFOFUNCTION, stoppable ? &on_progress : nullptr);
    set(CURLOPT_XFERINFODATA, stoppable ? static_cast<void*>(&transfer) : nullptr);
    // Back to a plain GET (this also clears a HEAD's "no body" and a POST).
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    if (request.body) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        set(CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "POST") {
        set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET" && request.body) {
        set(CURLOPT_CUSTOMREQUEST, "GET");
    }
    return ok;
}

struct TransferOutcome {
    std::optional<HttpError> error;
    std::string final_url;
    std::optional<std::string> redirect;  // where a 3xx answer leads, made absolute
};

// The failure of a streamed GET whose final status is not a success.
HttpError refused_status(long status, const std::string& url) {
    auto text = status_error_text(status, url);
    if (!text) text = with_url(fmt::format("HTTP status is not a success ({})", status_display(status)), url);
    return HttpError{HttpFailure::status, std::move(*text), status, url};
}

// The address a Location leads to from `base`, as libcurl's own following reads it: made
// absolute, with blanks and bytes outside ASCII percent-encoded. None when it is still no
// address that can be asked.
std::optional<std::string> followed_address(const std::string& base, const std::string& location) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    char* url = nullptr;
    std::optional<std::string> address;
    if (curl_url_set(parsed, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &url, 0) == CURLUE_OK) {
        address = url;
    }
    curl_free(url);
    curl_url_cleanup(parsed);
    return address;
}

// One request to one address, without following a redirect.
TransferOutcome perform_once(HttpClientState& state, CURL* handle, const HttpRequest& request, TransferState& transfer,
                             std::chrono::milliseconds time_left) {
    const HttpError builder{HttpFailure::request, std::string(kBuilderError), 0, {}};
    HeaderList headers;
    bool headers_ok = true;
    for (const auto& [name, value] : request.headers) {
        headers_ok = headers_ok && headers.add(fmt::format("{}: {}", name, value));
    }
    // libcurl would otherwise wait for "100 Continue" before sending a larger body.
    headers_ok = headers_ok && headers.add("Expect:");
    const auto proxy = proxy_for_url(state.config.proxies, request.url);
    if (!headers_ok || !configure_request(handle, request, headers, transfer, proxy, time_left)) {
        return {builder, request.url, std::nullopt};
    }

    transfer.start_hop();
    const CURLcode code = curl_easy_perform(handle);
    TransferOutcome outcome;
    outcome.final_url = effective_url(handle, request.url);
    if (transfer.redirect_location) {
        outcome.redirect = followed_address(outcome.final_url, *transfer.redirect_location);
        if (!outcome.redirect) outcome.error = transfer_error(CURLE_TOO_MANY_REDIRECTS, false, outcome.final_url);
        return outcome;
    }
    if (code == CURLE_OK) {
        if (!transfer.head_received) {
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            transfer.head_received = true;
            transfer.final_status = status;
        }
        return outcome;
    }
    if (transfer.body_too_large) {
        outcome.error = HttpError{HttpFailure::body, std::string(kAnswerTooLarge), transfer.final_status,
                                  outcome.final_url};
        return outcome;
    }
    if (transfer.stopped_at_status) {
        outcome.error = refused_status(transfer.final_status, outcome.final_url);
        return outcome;
    }
    HttpError error = transfer_error(code, transfer.head_received, outcome.final_url);
    if (transfer.head_received) {
        error.status = transfer.final_status;
        error.final_url = outcome.final_url;
    }
    outcome.error = std::move(error);
    return outcome;
}

constexpr int kMaxRedirects = 10;

bool is_credential_header(std::string_view name) {
    const auto lowered = ascii_lowercase(name);
    return lowered == "authorization" || lowered == "cookie";
}

// The request a redirect leads to, as libcurl's own following sends it: a 301 or 302 turns a
// POST into a GET, a 303 turns anything but a GET or HEAD into one, each without the body; the
// other statuses ask the new address the same way. Credentials go only to the first origin.
HttpRequest redirected_request(HttpRequest request, long status, std::string url, bool keeps_first_origin) {
    const bool to_get = ((status == 301 || status == 302) && request.method == "POST") ||
                        (status == 303 && request.method != "GET" && request.method != "HEAD");
    if (to_get) {
        request.method = "GET";
        request.body.reset();
    }
    if (!keeps_first_origin)
        std::erase_if(request.headers, [](const auto& h) { return is_credential_header(h.first); });
    request.url = std::move(url);
    return request;
}

TransferOutcome perform(HttpClient& client, const HttpRequest& request, TransferState& transfer) {
    if (auto refused = refuse_unusable_url(request.url)) return {std::move(refused), request.url, std::nullopt};
    HttpClientState& state = client.state();
    HandleLease lease(state);
    CURL* handle = lease.get();
    if (handle == nullptr) return {HttpError{HttpFailure::request, std::string(kBuilderError), 0, {}}, request.url, {}};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + state.config.deadline;
    const auto first_origin = origin_of(request.url);
    HttpRequest hop = request;
    for (int followed = 0;; ++followed) {
        const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (time_left.count() <= 0) {
            return {transfer_error(CURLE_OPERATION_TIMEDOUT, false, hop.url), hop.url, std::nullopt};
        }
        TransferOutcome outcome = perform_once(state, handle, hop, transfer, time_left);
        if (outcome.error) return outcome;
        if (!outcome.redirect) {
            // An answer that leads nowhere is the final one, a 3xx too.
            const long status = transfer.final_status;
            if (transfer.stop_unless_success && (status < 200 || status > 299)) {
                outcome.error = refused_status(status, outcome.final_url);
            }
            return outcome;
        }
        const std::string& next = *outcome.redirect;
        const auto scheme = url_scheme(next);
        if (followed == kMaxRedirects || !scheme || !is_web_scheme(*scheme)) {
            outcome.error = transfer_error(CURLE_TOO_MANY_REDIRECTS, false, outcome.final_url);
            return outcome;
        }
        const auto to = origin_of(next);
        if (request.redirects == RedirectScope::same_origin) {
            const auto from = origin_of(outcome.final_url);
            // Nothing is sent to the other origin; one that cannot be read is taken as another.
            if (!from || !to || *from != *to) {
                outcome.error =
                    HttpError{HttpFailure::request, with_url(kRedirectToAnotherOrigin, outcome.final_url), 0, {}};
                return outcome;
            }
        }
        hop = redirected_request(std::move(hop), transfer.final_status, next,
                                 to && first_origin && *to == *first_origin);
    }
}

}  // namespace

HttpResult<HttpResponse> http_send(HttpClient& client, const HttpRequest& request) {
    TransferState transfer;
    transfer.max_body_bytes = client.config().max_answer_bytes;
    transfer.stop = &request.stop;
    auto outcome = perform(client, request, transfer);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return HttpResponse{transfer.final_status, std::move(outcome.final_url), std::move(transfer.final_headers),
                        std::move(transfer.body)};
}

HttpResult<HttpResponse> http_get(HttpClient& client, std::string_view url, const HttpHeaders& headers,
                                  RedirectScope redirects, const StopCheck& stop) {
    return http_send(client, HttpRequest{"GET", std::string(url), headers, std::nullopt, redirects, stop});
}

HttpResult<HttpResponse> http_post_form(HttpClient& client, std::string_view url,
                                        const std::vector<std::pair<std::string, std::string>>& fields,
                                        const HttpHeaders& headers, RedirectScope redirects, const StopCheck& stop) {
    HttpRequest request{"POST", std::string(url), headers, form_urlencode(fields), redirects, stop};
    request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    return http_send(client, request);
}

HttpResult<HttpResponse> http_post_json(HttpClient& client, std::string_view url, std::string_view json,
                                        const HttpHeaders& headers, RedirectScope redirects, const StopCheck& stop) {
    HttpRequest request{"POST", std::string(url), headers, std::string(json), redirects, stop};
    request.headers.emplace_back("content-type", "application/json");
    return http_send(client, request);
}

HttpResult<HttpResponse> check_status(HttpResult<HttpResponse> result) {
    if (result) {
        if (auto text = status_error_text(result->status, result->final_url)) {
            return std::unexpected(HttpError{HttpFailure::status, std::move(*text), result->status, result->final_url});
        }
        return result;
    }
    HttpError& error = result.error();
    if (error.kind == HttpFailure::body) {
        if (auto text = status_error_text(error.status, error.final_url)) {
            return std::unexpected(HttpError{HttpFailure::status, std::move(*text), error.status, error.final_url});
        }
    }
    return result;
}

HttpResult<HttpHead> http_get_streamed(HttpClient& client, std::string_view url, const BodySink& sink,
                                       const HeadSink& on_head, const StopCheck& stop) {
    TransferState transfer;
    transfer.sink = &sink;
    transfer.head_sink = &on_head;
    transfer.stop = &stop;
    transfer.stop_unless_success = true;
    auto outcome = perform(client, HttpRequest{"GET", std::string(url), {}, std::nullopt}, transfer);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    return HttpHead{transfer.final_status, std::move(outcome.final_url)};
}

}  // namespace tarnwick::net
