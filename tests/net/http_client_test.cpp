/*
 * Checks the HTTP client and its helpers for error texts, encodings, proxy choice, redirects,
 * deadlines, stops, size bounds and connection reuse. The text tests run tables of cases through
 * plain functions. The request tests put routes on a FakeServer, send through a client, then
 * compare both the answer returned and the requests the server recorded. Routes have to be in
 * place before the request that needs them, and several loops register one path again so that the
 * new reply takes the place of the last. The name lookup test changes the resolver's
 * configuration, so it runs on a separate thread in its own mount namespace.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "fakes/fake_server.hpp"
#include "net/http_client.hpp"
#include "net/status_texts.hpp"
#include "net/url_encoding.hpp"
#include "support.hpp"

using namespace std::chrono_literals;
using tarnwick::Settings;
using tarnwick::testing::fake_bytes;
using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
namespace net = tarnwick::net;

namespace {

// No proxy variables, whatever the machine running the tests has set.
std::optional<std::string> empty_environment(std::string_view) { return std::nullopt; }

// Built with empty_environment, so a proxy set on the machine cannot catch the requests meant for
// the local servers. The deadline covers a request as a whole, body included; tests about running
// out of time pass a short one such as 300ms.
net::HttpClient make_client(std::chrono::milliseconds deadline = 10s) {
    Settings settings;
    // This address becomes part of the User-Agent that other tests compare letter by letter, so
    // changing it here means changing it there.
    settings.contactEmail = "tests@tarnwick.invalid";
    auto client = net::build_http_client(settings, deadline, empty_environment);
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

}  // namespace

// ---- Texts ------------------------------------------------------------------------------------

TEST(HttpErrorTexts, MapTransferResultsToTheClientsTexts) {
    // Nothing is sent to this address. transfer_error only gets it as text to quote.
    const std::string url = "http://127.0.0.1:9/x";
    struct Case {
        CURLcode code;
        // Whether the answer's head had arrived decides between the two kinds:
        // CURLE_OPERATION_TIMEDOUT appears with both values, once as a request failure that names
        // the address and once as a body failure that does not.
        bool head_received;
        net::HttpFailure kind;
        std::string text;
    };
    // Failures before the head name the address, except a malformed one, which gives the bare
    // "builder error". Too many redirects and a refused scheme share the redirect wording. After
    // the head the text is the general body error, and only a bad content encoding gets a text of
    // its own.
    const std::vector<Case> cases = {
        {CURLE_COULDNT_CONNECT, false, net::HttpFailure::request, "error sending request for url (" + url + ")"},
        {CURLE_OPERATION_TIMEDOUT, false, net::HttpFailure::request, "error sending request for url (" + url + ")"},
        {CURLE_COULDNT_RESOLVE_HOST, false, net::HttpFailure::request, "error sending request for url (" + url + ")"},
        {CURLE_PEER_FAILED_VERIFICATION, false, net::HttpFailure::request,
         "error sending request for url (" + url + ")"},
        {CURLE_GOT_NOTHING, false, net::HttpFailure::request, "error sending request for url (" + url + ")"},
        {CURLE_TOO_MANY_REDIRECTS, false, net::HttpFailure::request, "error following redirect for url (" + url + ")"},
        {CURLE_UNSUPPORTED_PROTOCOL, false, net::HttpFailure::request,
         "error following redirect for url (" + url + ")"},
        {CURLE_URL_MALFORMAT, false, net::HttpFailure::request, "builder error"},
        {CURLE_OPERATION_TIMEDOUT, true, net::HttpFailure::body, "request or response body error"},
        {CURLE_PARTIAL_FILE, true, net::HttpFailure::body, "request or response body error"},
        {CURLE_RECV_ERROR, true, net::HttpFailure::body, "request or response body error"},
        {CURLE_WRITE_ERROR, true, net::HttpFailure::body, "request or response body error"},
        {CURLE_BAD_CONTENT_ENCODING, true, net::HttpFailure::body, "error decoding response body"},
    };
    // EXPECT lets the loop go on after a wrong row, and curl's own description of the code says
    // which row it was.
    for (const auto& c : cases) {
        const auto error = net::transfer_error(c.code, c.head_received, url);
        EXPECT_EQ(error.text, c.text) << curl_easy_strerror(c.code);
        EXPECT_EQ(error.kind, c.kind) << curl_easy_strerror(c.code);
    }
}

// 400 to 499 is a client error and 500 to 599 a server error; anything else has no error text. The
// rows 399, 400, 499, 500, 599 and 600 pin the edges. A code without a registered reason, such as
// 499, shows a placeholder where the reason would stand.
TEST(HttpErrorTexts, StatusTextsNameTheClassTheCodeAndTheReason) {
    const std::string url = "https://example.invalid/a";
    const std::vector<std::pair<long, std::optional<std::string>>> cases = {
        {404, "HTTP status client error (404 Not Found) for url (https://example.invalid/a)"},
        {400, "HTTP status client error (400 Bad Request) for url (https://example.invalid/a)"},
        {429, "HTTP status client error (429 Too Many Requests) for url (https://example.invalid/a)"},
        {499, "HTTP status client error (499 <unknown status code>) for url (https://example.invalid/a)"},
        {500, "HTTP status server error (500 Internal Server Error) for url (https://example.invalid/a)"},
        {503, "HTTP status server error (503 Service Unavailable) for url (https://example.invalid/a)"},
        {599, "HTTP status server error (599 <unknown status code>) for url (https://example.invalid/a)"},
        {200, std::nullopt},
        {204, std::nullopt},
        {304, std::nullopt},
        {399, std::nullopt},
        {600, std::nullopt},
    };
    // The comparison is between optionals: a status that is no error must give no value at all,
    // which is not the same as an empty text.
    for (const auto& [status, text] : cases) EXPECT_EQ(net::status_error_text(status, url), text) << status;
    EXPECT_EQ(net::status_display(400), "400 Bad Request");
    // An unnamed success code gets the placeholder too, so status_display does not depend on the
    // status being an error.
    EXPECT_EQ(net::status_display(299), "299 <unknown status code>");
}

// Letters, digits and "-", ".", "_", "~" stay as they are and other bytes become %XX with
// upper-case digits. The segments "." and ".." are the exception: left plain, they would be read
// as steps within the path, so their dots are encoded. "../x" keeps its dots because the encoded
// slash already makes it one ordinary segment, "..%2Fx".
TEST(HttpEncoding, PathSegmentsKeepOnlyUnreservedCharacters) {
    // Encoding works on bytes, so "é" gives two escapes, %C3 and %A9. The row with a zero byte
    // passes its length of 3, since a string made from the bare literal would end at that byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AANobbMI", "AANobbMI"},
        {"1.20.1", "1.20.1"},
        {"a-b_c~d", "a-b_c~d"},
        {"../x", "..%2Fx"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"a b", "a%20b"},
        {"a?b#c&d=e", "a%3Fb%23c%26d%3De"},
        {"a\\b", "a%5Cb"},
        {"%", "%25"},
        {"é", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& [segment, encoded] : cases) EXPECT_EQ(net::percent_encode_path_segment(segment), encoded);
}

// Unlike a path segment, a form writes a space as "+". Names are encoded as well as values: "a&b"
// with "c=d/é" becomes a%26b=c%3Dd%2F%C3%A9, so the only plain "&" and "=" left in the body are
// the separators.
TEST(HttpEncoding, FormBodies) {
    EXPECT_EQ(net::form_urlencode({{"client_id", "abc"}, {"scope", "XboxLive.signin offline_access"}}),
              "client_id=abc&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(net::form_urlencode({{"a&b", "c=d/é"}}), "a%26b=c%3Dd%2F%C3%A9");
    // No fields means an empty body, without a stray "=" or "&".
    EXPECT_EQ(net::form_urlencode({}), "");
}

// ---- Proxies ----------------------------------------------------------------------------------

TEST(HttpProxies, ChosenFromTheEnvironmentByScheme) {
    using Env = std::map<std::string, std::string>;
    // The choice expected for an http and for an https address under one environment. A
    // ProxyChoice holds the proxy first and its exceptions second; an empty proxy means a direct
    // connection.
    struct Case {
        Env env;
        net::ProxyChoice http;
        net::ProxyChoice https;
    };
    // Emptiness counts differently by variable. An empty HTTP_PROXY is passed over in favour of
    // http_proxy, while REQUEST_METHOD turns proxies off by being set at all, even to an empty
    // value. With all_proxy and HTTPS_PROXY both set, http takes the former and https its own.
    const std::vector<Case> cases = {
        {{}, {"", ""}, {"", ""}},
        {{{"HTTP_PROXY", "http://p:1"}}, {"http://p:1", ""}, {"", ""}},
        {{{"HTTPS_PROXY", "http://s:2"}}, {"", ""}, {"http://s:2", ""}},
        {{{"http_proxy", "http://lower:1"}}, {"http://lower:1", ""}, {"", ""}},
        {{{"https_proxy", "http://lower:2"}}, {"", ""}, {"http://lower:2", ""}},
        // Upper case is read first.
        {{{"HTTP_PROXY", "http://UP:1"}, {"http_proxy", "http://low:1"}}, {"http://UP:1", ""}, {"", ""}},
        {{{"HTTPS_PROXY", "http://UP:2"}, {"https_proxy", "http://low:2"}}, {"", ""}, {"http://UP:2", ""}},
        // An empty upper-case value counts as unset.
        {{{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, {"http://low:1", ""}, {"", ""}},
        // ALL_PROXY serves a scheme without its own variable.
        {{{"ALL_PROXY", "socks5://a:3"}}, {"socks5://a:3", ""}, {"socks5://a:3", ""}},
        {{{"all_proxy", "socks5://a:3"}, {"HTTPS_PROXY", "http://s:2"}}, {"socks5://a:3", ""}, {"http://s:2", ""}},
        // Exceptions go with a chosen proxy.
        {{{"HTTPS_PROXY", "http://s:2"}, {"NO_PROXY", "localhost,.corp"}}, {"", ""}, {"http://s:2", "localhost,.corp"}},
        {{{"ALL_PROXY", "http://a:3"}, {"no_proxy", "*"}}, {"http://a:3", "*"}, {"http://a:3", "*"}},
        {{{"ALL_PROXY", "http://a:3"}, {"NO_PROXY", "x"}, {"no_proxy", "y"}}, {"http://a:3", "x"}, {"http://a:3", "x"}},
        // In a CGI environment no proxy is used at all.
        {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://p:1"}, {"HTTPS_PROXY", "http://s:2"}}, {"", ""}, {"", ""}},
        {{{"REQUEST_METHOD", ""}, {"ALL_PROXY", "http://a:3"}}, {"", ""}, {"", ""}},
    };
    // The rows have no names, so the index is what a failure message prints.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& env = cases[i].env;
        // The lookup reads the row's map and not the process environment. It has to tell a missing
        // name (no value) from one set to an empty text, as the rows with an empty HTTP_PROXY and
        // an empty REQUEST_METHOD depend on that difference.
        const auto proxies = net::read_proxy_environment([&](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(net::proxy_for_url(proxies, "http://host/x"), cases[i].http) << "case " << i;
        // The upper-case scheme checks that the scheme is matched without regard to case.
        EXPECT_EQ(net::proxy_for_url(proxies, "HTTPS://host/x"), cases[i].https) << "case " << i;
    }
}

// A plain HTTP request to a proxy carries the whole address in its request line, which is why the
// route is a full URL and not a path. Names under .invalid are reserved and never resolve, so the
// answer can only have come through the proxy.
TEST(HttpProxies, ClientSendsPlainHttpThroughTheProxyFromTheEnvironment) {
    FakeServer proxy;
    proxy.route("GET", "http://origin.invalid/file.txt", FakeReply::text("via proxy"));
    const auto proxy_url = proxy.url();
    {
        // The builder reads the process environment when the client is built.
        ::setenv("HTTP_PROXY", proxy_url.c_str(), 1);
        ::unsetenv("REQUEST_METHOD");
        // HTTP_PROXY is gone again before the request is sent, so a proxied answer shows that the
        // client keeps the choice it read while being built. REQUEST_METHOD is removed beforehand
        // because its mere presence would turn the proxy off.
        auto client = net::build_install_http_client(Settings{});
        ::unsetenv("HTTP_PROXY");
        ASSERT_TRUE(client.has_value());
        auto response = net::http_get(*client, "http://origin.invalid/file.txt");
        ASSERT_TRUE(response.has_value()) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "via proxy");
    }
    // One hit under the full address shows that the proxy was asked, and the Host header must
    // still name the origin, not the proxy.
    ASSERT_EQ(proxy.hits("http://origin.invalid/file.txt"), 1u);
    EXPECT_EQ(proxy.requests().at(0).header("Host"), "origin.invalid");
}

// ---- Requests ---------------------------------------------------------------------------------

TEST(HttpClient, SendsTheConfiguredHeadersAndNoCompressionRequest) {
    FakeServer server;
    server.route("GET", "/a", FakeReply::text("hello"));
    {
        auto client = make_client();
        auto response = net::http_get(client, server.url("/a"));
        ASSERT_TRUE(response.has_value()) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "hello");
        EXPECT_EQ(response->final_url, server.url("/a"));
    }
    // Holds a copy of the recorded request, so the checks below do not depend on the list it was
    // taken from.
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("User-Agent"), "TarnwickLauncher/0.1 (tests@tarnwick.invalid)");
    EXPECT_EQ(request.header("accept"), "*/*");
    // What is left out matters here: a server that gets no Accept-Encoding is not asked to
    // compress, so the body can be compared and stored as it arrives.
    EXPECT_FALSE(request.has_header("Accept-Encoding"));
    EXPECT_FALSE(request.has_header("Cookie"));
    EXPECT_FALSE(request.has_header("Expect"));
}

TEST(HttpClient, BuildersUseTheContactAddressOfTheSettings) {
    Settings settings;
    settings.contactEmail = "ops@example.invalid";
    // The list holds plain function pointers, so the four builders have to keep one common
    // signature. The 5s passed here must win over a builder's own default.
    for (auto build : {&net::build_install_http_client, &net::build_editor_http_client, &net::build_auth_http_client,
                       &net::build_modpack_http_client}) {
        auto client = build(settings, 5s);
        ASSERT_TRUE(client.has_value());
        EXPECT_EQ(client->config().user_agent, "TarnwickLauncher/0.1 (ops@example.invalid)");
        EXPECT_EQ(client->config().deadline, 5s);
    }
    // With the deadline left out the builder's own applies, and it is not the same for all of
    // them: 30 seconds for the auth client, 60 for the install client.
    EXPECT_EQ(net::build_auth_http_client(settings)->config().deadline, 30s);
    EXPECT_EQ(net::build_install_http_client(settings)->config().deadline, 60s);
}

// Pins the limit from both sides: a chain of 10 redirects arrives, one of 11 fails although its
// end exists.
TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
    FakeServer server;
    server.route("GET", "/end", FakeReply::text("arrived"));
    server.redirect_chain("/ten", 10, "/end");
    server.redirect_chain("/eleven", 11, "/end");
    auto client = make_client();

    auto ten = net::http_get(client, server.url("/ten"));
    ASSERT_TRUE(ten.has_value()) << ten.error().text;
    EXPECT_EQ(ten->body, "arrived");
    // final_url is the address that gave the answer, not the one first asked for.
    EXPECT_EQ(ten->final_url, server.url("/end"));

    auto eleven = net::http_get(client, server.url("/eleven"));
    ASSERT_FALSE(eleven.has_value());
    EXPECT_EQ(eleven.error().kind, net::HttpFailure::request);
    // Only the start of the text is compared, so this test does not fix which address of the chain
    // it names.
    EXPECT_TRUE(eleven.error().text.starts_with("error following redirect for url (")) << eleven.error().text;
    // The single hit belongs to the chain of ten. The longer chain was given up before its last
    // address was asked.
    EXPECT_EQ(server.hits("/end"), 1u);
    // The user agent goes with every hop.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "TarnwickLauncher/0.1 (tests@tarnwick.invalid)");
    }
}

// With RedirectScope::same_origin a redirect is followed only while scheme, host and port stay the
// same. Each target is tried with 307 and 308, which repeat the POST and its form, and with 302,
// which drops the form; the refusal must not depend on whether a body would travel.
TEST(HttpClient, ARequestKeptToItsOriginSendsNothingElsewhere) {
    FakeServer server;
    FakeServer elsewhere;
    // Both servers answer both methods, so a redirect followed by mistake would succeed and show
    // up as "stolen" or as an extra hit, instead of hiding behind a missing route.
    for (const char* method : {"GET", "POST"}) {  // a 302 turns the POST into a GET
        server.route(method, "/moved", FakeReply::text("arrived"));
        elsewhere.route(method, "/moved", FakeReply::text("stolen"));
    }
    // Leads to the same listener and port under another host name, so the name alone makes the
    // difference.
    const std::string localhost_url = "http://localhost:" + std::to_string(server.port()) + "/moved";
    struct Case {
        std::string location;
        bool followed;
    };
    // The followed rows write one address in three ways: as a path, relative to /form, and in
    // full. The refused ones name another listener, another host name with and without a scheme,
    // and another scheme on the same host and port.
    const std::vector<Case> cases = {
        {"/moved", true},
        {"moved", true},
        {server.url("/moved"), true},
        {elsewhere.url("/moved"), false},
        {localhost_url, false},  // another host name is another origin, even on one machine
        {"//localhost:" + std::to_string(server.port()) + "/moved", false},
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/moved", false},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        for (const int status : {307, 308, 302}) {
            server.route("POST", "/form", FakeReply::redirect(c.location, status));
            // The empty braces are the extra request headers. The scope comes after them and has
            // to be asked for, since it is not the default.
            auto answer = net::http_post_form(client, server.url("/form"), {{"device_code", "secret-code"}}, {},
                                              net::RedirectScope::same_origin);
            if (c.followed) {
                ASSERT_TRUE(answer.has_value()) << c.location << ": " << answer.error().text;
                EXPECT_EQ(answer->body, "arrived");
                continue;
            }
            ASSERT_FALSE(answer.has_value()) << c.location << " " << status;
            EXPECT_EQ(answer.error().kind, net::HttpFailure::request);
            // The text names the address that was asked, not the one the redirect pointed to.
            EXPECT_EQ(answer.error().text, "redirect to another origin refused for url (" + server.url("/form") + ")");
        }
    }
    EXPECT_EQ(elsewhere.requests().size(), 0u) << "the other listener received nothing";
    // Three followed rows with three statuses each make 9. The localhost rows would land on this
    // same listener, so following one of them would push the count above 9.
    EXPECT_EQ(server.hits("/moved"), 9u) << "only the same-origin cases reached it";

    // Without the option a redirect is followed wherever it leads.
    server.route("POST", "/form", FakeReply::redirect(elsewhere.url("/moved"), 307));
    // The scope is left at its default here. The 307 repeats the POST, and the other server's
    // answer comes back as an ordinary success.
    auto anywhere = net::http_post_form(client, server.url("/form"), {{"a", "b"}});
    ASSERT_TRUE(anywhere.has_value()) << anywhere.error().text;
    EXPECT_EQ(anywhere->body, "stolen");
}

// The address checked is the one the client goes to: the first Location, also when a second
// one names the origin, and also on a 304.
TEST(HttpClient, TheAddressCheckedIsTheOneThatWouldBeFollowed) {
    FakeServer server;
    FakeServer elsewhere;
    server.route("POST", "/moved", FakeReply::text("arrived"));
    elsewhere.route("POST", "/moved", FakeReply::text("stolen"));
    struct Case {
        std::string name;
        int status;
        std::vector<std::string> locations;
        bool followed;
    };
    // The order of the locations is the order of the headers, which is the point of the first two
    // rows: the same pair is refused or followed depending on which comes first. The 300 and 304
    // rows show that the check is not limited to the usual redirect statuses.
    const std::vector<Case> cases = {
        {"two, the foreign first", 307, {elsewhere.url("/moved"), "/moved"}, false},
        {"two, the own first", 307, {"/moved", elsewhere.url("/moved")}, true},
        {"a 304 leading elsewhere", 304, {elsewhere.url("/moved")}, false},
        {"a 300 leading elsewhere", 300, {elsewhere.url("/moved")}, false},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        FakeReply reply = FakeReply::text("", c.status);
        // Appended one at a time, so two Location headers stay separate and in the order given.
        for (const auto& location : c.locations) reply.headers.emplace_back("Location", location);
        server.route("POST", "/form", reply);
        auto answer = net::http_post_form(client, server.url("/form"), {{"device_code", "secret-code"}}, {},
                                          net::RedirectScope::same_origin);
        if (c.followed) {
            ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().text;
            EXPECT_EQ(answer->body, "arrived") << c.name;
            continue;
        }
        ASSERT_FALSE(answer.has_value()) << c.name << ": " << answer->body;
        // For these rows the refusal has to be this very text: any other failure would mean that
        // the check was not what stopped the request.
        EXPECT_EQ(answer.error().text, "redirect to another origin refused for url (" + server.url("/form") + ")")
            << c.name;
    }
    EXPECT_EQ(elsewhere.requests().size(), 0u) << "the other listener received nothing";
}

// A 3xx that names no address the client can go to is the final answer: kept whole by a request
// that reads any status, refused by a streamed download (nothing reaches its sink).
TEST(HttpClient, ARedirectThatLeadsNowhereIsTheFinalAnswer) {
    FakeServer server;
    // Exists only to notice a client that follows the header with the blank in its name. The test
    // ends by checking that this path had no hits.
    server.route("GET", "/moved", FakeReply::text("arrived"));
    struct Case {
        std::string name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // An empty Location gives nothing to go to, and "Location " with a blank before the colon does
    // not count as the header at all. The last two rows send no header, one with a redirect status
    // and one with a 304.
    const std::vector<Case> cases = {
        {"an empty Location", 302, {{"Location", ""}}},
        {"a blank before the colon", 302, {{"Location ", "/moved"}}},
        {"no Location", 301, {}},
        {"a 304 without one", 304, {}},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        // A 304 carries no body in HTTP, so its page has to be empty for the body comparison below
        // to hold.
        FakeReply reply = FakeReply::text(c.status == 304 ? "" : "the redirect's own page", c.status);
        // Replaces the whole header list, so the reply carries just the headers of the row.
        reply.headers = c.headers;
        server.route("GET", "/nowhere", reply);

        auto read = net::http_get(client, server.url("/nowhere"));
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().text;
        EXPECT_EQ(read->status, c.status) << c.name;
        EXPECT_EQ(read->body, reply.body) << c.name;

        // The sink is there to fail the test if it is called at all: a streamed download gives its
        // sink only the body of a success.
        auto streamed = net::http_get_streamed(client, server.url("/nowhere"), [&](std::string_view piece) {
            ADD_FAILURE() << c.name << ": the body of a redirect reached the sink: " << piece;
            return true;
        });
        ASSERT_FALSE(streamed.has_value()) << c.name;
        EXPECT_EQ(streamed.error().kind, net::HttpFailure::status) << c.name;
        EXPECT_EQ(streamed.error().status, c.status) << c.name;
        // status_error_text has no text for a 3xx, as the table for 304 shows, so the streamed
        // download uses a third wording that names neither client nor server.
        EXPECT_EQ(streamed.error().text, "HTTP status is not a success (" + net::status_display(c.status) +
                                             ") for url (" + server.url("/nowhere") + ")")
            << c.name;
    }
    EXPECT_EQ(server.hits("/moved"), 0u);
}

// A redirect is followed as soon as its head says where to: its body is neither waited for nor
// read, whether it stalls, never ends or is larger than any answer the client keeps.
TEST(HttpClient, ARedirectIsFollowedAtItsHeadWithoutReadingItsBody) {
    FakeServer server;
    server.route("GET", "/moved", FakeReply::text("arrived"));
    // This gate stays shut for the whole test. A client that waited for the stalled body would run
    // into its 5 second deadline instead of arriving at /moved.
    const auto never_opened = std::make_shared<tarnwick::testing::FakeGate>();
    struct Case {
        std::string name;
        FakeReply reply;
    };
    std::vector<Case> cases = {
        {"a stalled body", FakeReply::redirect("/moved")},
        {"an endless body", FakeReply::redirect("/moved")},
        {"a body past the answer bound", FakeReply::redirect("/moved")},
    };
    // The first 100 of the 4096 bytes are sent and the rest is held back, so the body has begun
    // but cannot end.
    cases[0].reply.body = fake_bytes(4096);
    cases[0].reply.stall_after = 100;
    cases[0].reply.gate = never_opened;
    cases[1].reply.endless = true;
    // 256 KiB is four times the 64 KiB this client keeps, so reading this body would fail the
    // request as too large.
    cases[2].reply.body = fake_bytes(256 * 1024);
    // Far above the redirected answer, far below the redirects' own bodies.
    net::HttpClient client(net::HttpClientConfig{"tests", 5s, {}, 64 * 1024});
    for (auto& c : cases) {
        for (const int status : {302, 307}) {
            // The header is set on the case and the status on a copy of its reply, so the next
            // status starts from the same body settings.
            c.reply.headers = {{"Location", "/moved"}};
            FakeReply reply = c.reply;
            reply.status = status;
            server.route("GET", "/from", reply);

            auto kept = net::http_get(client, server.url("/from"));
            ASSERT_TRUE(kept.has_value()) << c.name << " " << status << ": " << kept.error().text;
            EXPECT_EQ(kept->body, "arrived") << c.name;
            EXPECT_EQ(kept->final_url, server.url("/moved")) << c.name;

            // Collects what the sink gets. Bytes of the redirect's own body would stand in front
            // of "arrived" and fail the comparison.
            std::string streamed_body;
            auto streamed = net::http_get_streamed(client, server.url("/from"), [&](std::string_view piece) {
                streamed_body += piece;
                return true;
            });
            ASSERT_TRUE(streamed.has_value()) << c.name << " " << status << ": " << streamed.error().text;
            EXPECT_EQ(streamed_body, "arrived") << c.name;
        }
    }
}

// A Location is read as libcurl's own following reads it: made absolute and with blanks and
// bytes outside ASCII percent-encoded; one that still names no usable address fails the request.
TEST(HttpClient, ALocationIsEncodedAsLibcurlsOwnFollowingEncodesIt) {
    FakeServer server;
    // The routes are written in decoded form although the client sends the encoded one; the server
    // matches the path after decoding it.
    server.route("GET", "/a b", FakeReply::text("spaced"));
    server.route("GET", "/dir/a b", FakeReply::text("spaced, relative"));
    server.route("GET", "/caf\xC3\xA9", FakeReply::text("accented"));
    struct Case {
        std::string location;
        std::string final_path;  // empty: the request fails
        std::string body;
    };
    // "a b" is resolved against /dir/from and so becomes /dir/a%20b, not /a%20b. The last two rows
    // have an open bracket and a blank in the host, where no encoding makes the address usable.
    // Note the lower-case %c3%a9: percent_encode_path_segment writes the same bytes in upper case.
    const std::vector<Case> cases = {
        {server.url("/a b"), "/a%20b", "spaced"},
        {"a b", "/dir/a%20b", "spaced, relative"},
        {server.url("/caf\xC3\xA9"), "/caf%c3%a9", "accented"},  // libcurl writes lower-case digits
        {"http://[::1/x", "", ""},
        {"http://exa mple.invalid/x", "", ""},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        server.route("GET", "/dir/from", FakeReply::redirect(c.location));
        auto answer = net::http_get(client, server.url("/dir/from"));
        if (!c.final_path.empty()) {
            ASSERT_TRUE(answer.has_value()) << c.location << ": " << answer.error().text;
            EXPECT_EQ(answer->body, c.body) << c.location;
            EXPECT_EQ(answer->final_url, server.url(c.final_path)) << c.location;
            continue;
        }
        ASSERT_FALSE(answer.has_value()) << c.location << ": " << answer->body;
        EXPECT_EQ(answer.error().kind, net::HttpFailure::request) << c.location;
        // The wording is that of too many redirects, and the address is the one whose answer
        // carried the unusable Location.
        EXPECT_EQ(answer.error().text, "error following redirect for url (" + server.url("/dir/from") + ")")
            << c.location;
    }
}

// A redirect asks its address as libcurl's own following did: 301 to 303 turn a POST into a GET
// without the body, 307 sends it again; a bearer header reaches only the first origin.
TEST(HttpClient, AFollowedRedirectKeepsTheMethodAndCredentialsOnlyWhereItShould) {
    FakeServer server;
    FakeServer elsewhere;
    for (const char* method : {"GET", "POST"}) {
        server.route(method, "/moved", FakeReply::text("here"));
        elsewhere.route(method, "/moved", FakeReply::text("there"));
    }
    struct Case {
        int status;
        bool same_origin;
        std::string method;  // as the redirected request arrives
    };
    // Read with the checks below, a 303 to the other server arrives as a GET with no body and no
    // Authorization, a 307 at home as a POST with "a=b" and the bearer header. The two rules are
    // separate: the status decides method and body, the origin decides the header.
    const std::vector<Case> cases = {
        {301, true, "GET"},  {302, true, "GET"},   {303, true, "GET"},
        {307, true, "POST"}, {308, false, "POST"}, {303, false, "GET"},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        // The server where the redirected request should arrive, and so the one whose record is
        // read afterwards.
        FakeServer& target = c.same_origin ? server : elsewhere;
        server.route("POST", "/form",
                     FakeReply::redirect(c.same_origin ? "/moved" : elsewhere.url("/moved"), c.status));
        auto answer = net::http_post_form(client, server.url("/form"), {{"a", "b"}}, {{"Authorization", "Bearer t"}});
        ASSERT_TRUE(answer.has_value()) << c.status << ": " << answer.error().text;
        // The last request recorded is the redirected one. Where both requests reach the same
        // server, the POST to /form comes before it.
        const auto arrived = target.requests().back();
        EXPECT_EQ(arrived.method, c.method) << c.status;
        EXPECT_EQ(arrived.body, c.method == "POST" ? "a=b" : "") << c.status;
        EXPECT_EQ(arrived.header("Authorization"), c.same_origin ? "Bearer t" : "") << c.status;
    }
}

TEST(HttpClient, RefusesSchemesOtherThanHttpAndHttps) {
    tarnwick::testing::TempDir dir;
    const auto secret = dir.path() / "secret.txt";
    tarnwick::testing::write_file(secret, "local file");
    FakeServer server;
    server.route("GET", "/to-file", FakeReply::redirect("file://" + secret.string()));
    auto client = make_client();

    auto redirected = net::http_get(client, server.url("/to-file"));
    ASSERT_FALSE(redirected.has_value()) << redirected->body;
    EXPECT_EQ(redirected.error().kind, net::HttpFailure::request);
    EXPECT_TRUE(redirected.error().text.starts_with("error following redirect for url (")) << redirected.error().text;

    const std::string file_url = "file://" + secret.string();
    auto direct = net::http_get(client, file_url);
    ASSERT_FALSE(direct.has_value());
    // A refused scheme is reported with its address, because the address could be parsed. Text
    // that is no address at all gives the bare "builder error" below. The same scheme reached by a
    // redirect counts as a redirect failure instead.
    EXPECT_EQ(direct.error().text, "builder error for url (" + file_url + ")");

    auto unparsable = net::http_get(client, "not a url");
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().text, "builder error");
}

// The head is held for 3 seconds against a deadline of 300ms, so time runs out with nothing
// received. That counts as a failure to send, with the same text as a refused connection.
TEST(HttpClient, DeadlineBeforeTheHeadFailsTheRequest) {
    FakeServer server;
    FakeReply slow = FakeReply::text("late");
    slow.delay_head = 3s;
    server.route("GET", "/slow", slow);
    auto client = make_client(300ms);
    auto response = net::http_get(client, server.url("/slow"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, net::HttpFailure::request);
    EXPECT_EQ(response.error().text, "error sending request for url (" + server.url("/slow") + ")");
}

// The head and 1000 of 4096 bytes arrive at once, then the server pauses for 3 seconds. The
// deadline is for the whole exchange and does not start again when data arrives, so the request
// still ends after 300ms.
TEST(HttpClient, DeadlineCoversTheWholeBody) {
    FakeServer server;
    FakeReply stalled = FakeReply::text(fake_bytes(4096));
    stalled.stall_after = 1000;
    stalled.stall_body = 3s;
    server.route("GET", "/stall", stalled);
    auto client = make_client(300ms);

    auto response = net::http_get(client, server.url("/stall"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, net::HttpFailure::body);
    EXPECT_EQ(response.error().text, "request or response body error");
    // The failure keeps the status, since the head had already been received.
    EXPECT_EQ(response.error().status, 200);

    std::size_t received = 0;
    auto streamed = net::http_get_streamed(client, server.url("/stall"), [&](std::string_view piece) {
        received += piece.size();
        return true;
    });
    ASSERT_FALSE(streamed.has_value());
    EXPECT_EQ(streamed.error().kind, net::HttpFailure::body);
    // The bytes sent before the pause did reach the sink. A caller of the streamed form therefore
    // has to expect partial data followed by a failure.
    EXPECT_EQ(received, 1000u);
}

TEST(HttpClient, AStopEndsARequestThatWaitsForItsAnswer) {
    // Each answer is held until the test ends: only the stop ends the request well before the
    // client's deadline. Before the head it is a Request failure, after it a Body failure.
    FakeServer server;
    FakeReply no_head = FakeReply::text("late");
    // The GET and the POST route both get this reply and share its gate, so one open() at the end
    // releases both.
    no_head.gate = std::make_shared<tarnwick::testing::FakeGate>();
    server.route("GET", "/no-head", no_head);
    server.route("POST", "/no-head", no_head);
    FakeReply half_body = FakeReply::text(fake_bytes(4096));
    half_body.stall_after = 1000;
    half_body.gate = std::make_shared<tarnwick::testing::FakeGate>();
    server.route("GET", "/half-body", half_body);
    const auto deadline = 30s;
    auto client = make_client(deadline);

    struct Case {
        std::string name;
        std::string path;
        // Lets one loop drive the get, form and json calls alike. Only the stop check differs
        // between runs, so it is the argument; client and server are captured by reference.
        std::function<net::HttpResult<net::HttpResponse>(const net::StopCheck&)> send;
        net::HttpFailure kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"get", "/no-head",
         [&](const net::StopCheck& stop) { return net::http_get(client, server.url("/no-head"), {}, {}, stop); },
         net::HttpFailure::request, "error sending request for url (" + server.url("/no-head") + ")"},
        {"form", "/no-head",
         [&](const net::StopCheck& stop) {
             return net::http_post_form(client, server.url("/no-head"), {{"a", "b"}}, {}, {}, stop);
         },
         net::HttpFailure::request, "error sending request for url (" + server.url("/no-head") + ")"},
        {"json", "/no-head",
         [&](const net::StopCheck& stop) {
             return net::http_post_json(client, server.url("/no-head"), "{}", {}, {}, stop);
         },
         net::HttpFailure::request, "error sending request for url (" + server.url("/no-head") + ")"},
        {"body", "/half-body",
         [&](const net::StopCheck& stop) { return net::http_get(client, server.url("/half-body"), {}, {}, stop); },
         net::HttpFailure::body, "request or response body error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the request is sent. Three cases share /no-head, so the stopper has to wait
        // for the count to move on from here; waiting for any hit would let the second case stop
        // too early.
        const auto seen = server.hits(c.path);
        std::atomic<bool> stop = false;
        // Declared after the flag and the count it refers to, so it is destroyed, and thereby
        // joined, before they go.
        std::jthread stopper([&] {
            while (server.hits(c.path) == seen) std::this_thread::sleep_for(5ms);
            // Time for the head and the first thousand bytes of the body case to arrive, so that
            // the stop there ends a body.
            std::this_thread::sleep_for(300ms);
            stop = true;
        });
        const auto started = std::chrono::steady_clock::now();
        auto response = c.send([&] { return stop.load(); });
        // The gates are still shut and the deadline is 30 seconds, so an end within 15 can only
        // come from the stop.
        EXPECT_LT(std::chrono::steady_clock::now() - started, deadline / 2);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, c.kind);
        EXPECT_EQ(response.error().text, c.text);
    }
    // Still shut, so no answer was let through during the test. They are opened only now, to
    // release handlers that are still waiting on them.
    EXPECT_FALSE(no_head.gate->is_open());
    EXPECT_FALSE(half_body.gate->is_open());
    no_head.gate->open();
    half_body.gate->open();
}

// The server breaks off after 2500 of 10000 bytes. A body shorter than announced must not pass as
// an answer, even though the head said 200.
TEST(HttpClient, BodyCutShortIsABodyFailure) {
    FakeServer server;
    FakeReply cut = FakeReply::text(fake_bytes(10000));
    cut.cut_after = 2500;
    server.route("GET", "/cut", cut);
    auto client = make_client();
    auto response = net::http_get(client, server.url("/cut"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, net::HttpFailure::body);
    EXPECT_EQ(response.error().text, "request or response body error");
}

TEST(HttpClient, AnAnswerKeptInMemoryHasASizeBound) {
    FakeServer server;
    server.route("GET", "/huge", FakeReply::text(fake_bytes(5000)));
    server.route("GET", "/fits", FakeReply::text(fake_bytes(1000)));
    // The last value is the largest body the client keeps in memory, here 1000 bytes. The body of
    // exactly 1000 bytes below is accepted, so the bound itself still fits and 5000 does not.
    net::HttpClient client(net::HttpClientConfig{"tests", 10s, {}, 1000});
    auto huge = net::http_get(client, server.url("/huge"));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, net::HttpFailure::body);
    // Has the same kind as a broken connection, so the text is what tells the two apart.
    EXPECT_EQ(huge.error().text, net::kAnswerTooLarge);
    auto fits = net::http_get(client, server.url("/fits"));
    ASSERT_TRUE(fits.has_value()) << fits.error().text;
    EXPECT_EQ(fits->body.size(), 1000u);
}

TEST(HttpClient, StatusCheckUsesTheFinalAddress) {
    FakeServer server;
    server.route("GET", "/missing", FakeReply::text("not here", 404));
    server.route("GET", "/moved", FakeReply::redirect("/missing", 301));
    server.route("GET", "/broken", FakeReply::text("oops", 502));
    auto client = make_client();

    // Without the check any status is an answer, body included.
    auto plain = net::http_get(client, server.url("/missing"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->status, 404);
    EXPECT_EQ(plain->body, "not here");

    // check_status takes the result of a request and turns an error status into a failure. The
    // text names /missing, where the redirect ended, and not the /moved that was asked for.
    auto moved = net::check_status(net::http_get(client, server.url("/moved")));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().kind, net::HttpFailure::status);
    EXPECT_EQ(moved.error().text, "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");

    // The streamed form checks the status by itself, without check_status, and does so before the
    // first piece is handed over, so an error page cannot end up in a caller's file.
    auto broken = net::http_get_streamed(client, server.url("/broken"), [](std::string_view) {
        ADD_FAILURE() << "the body of a refused status reached the sink";
        return true;
    });
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, net::HttpFailure::status);
    EXPECT_EQ(broken.error().text,
              "HTTP status server error (502 Bad Gateway) for url (" + server.url("/broken") + ")");

    auto fine = net::check_status(net::http_get(client, server.url("/moved")));
    EXPECT_FALSE(fine.has_value());
}

// Two things go wrong here: the status is 500 and the body breaks off after 10 bytes. check_status
// sees only what http_get returned, so the status has to be handed on even with a broken body, and
// it is the status that gets reported.
TEST(HttpClient, StatusComesBeforeABrokenBody) {
    FakeServer server;
    FakeReply cut = FakeReply::text(fake_bytes(5000), 500);
    cut.cut_after = 10;
    server.route("GET", "/cut500", cut);
    auto client = make_client();
    auto response = net::check_status(net::http_get(client, server.url("/cut500")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, net::HttpFailure::status);
    EXPECT_EQ(response.error().text,
              "HTTP status server error (500 Internal Server Error) for url (" + server.url("/cut500") + ")");
}

TEST(HttpClient, PostsFormsAndJsonWithTheirHeaders) {
    FakeServer server;
    // Echoes the body as it arrived, so the answer shows what was really sent: "1&2" comes back as
    // 1%262, which is the escape %26 followed by the 2.
    server.route("POST", "/form", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("form:" + request.body, "text/plain");
    });
    server.route("POST", "/json", FakeReply::json(R"({"ok":true})"));
    auto client = make_client();

    auto form = net::http_post_form(client, server.url("/form"), {{"grant_type", "device code"}, {"x", "1&2"}});
    ASSERT_TRUE(form.has_value()) << form.error().text;
    EXPECT_EQ(form->body, "form:grant_type=device+code&x=1%262");

    // Valid JSON of a little over 5000 bytes, to check a larger body than the short forms
    // elsewhere.
    const std::string big_json = R"({"pad":")" + std::string(5000, 'a') + R"("})";
    auto json = net::http_post_json(client, server.url("/json"), big_json,
                                    {{"Accept", "application/json"}, {"x-xbl-contract-version", "1"}});
    ASSERT_TRUE(json.has_value()) << json.error().text;
    EXPECT_EQ(json->body, R"({"ok":true})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].header("x-xbl-contract-version"), "1");
    EXPECT_EQ(requests[1].body, big_json);
    // libcurl may add "Expect: 100-continue" to a large post by itself and then wait for the
    // server to agree before it sends the body. The client has to suppress that.
    EXPECT_FALSE(requests[1].has_header("Expect"));
}

// Mixes small answers with 3 MiB bodies and 404s, because a body left unread or an error status
// could make the client drop its connection and open another.
TEST(HttpClient, ReusesOneConnectionForAnOperationsRequests) {
    FakeServer server;
    for (int i = 0; i < 50; ++i) server.route("GET", "/o/" + std::to_string(i), FakeReply::text(std::to_string(i)));
    server.route("GET", "/large", FakeReply::text(fake_bytes(3 << 20)));
    server.route("GET", "/missing", FakeReply::text("", 404));
    {
        auto client = make_client();
        for (int i = 0; i < 50; ++i) {
            auto response = net::http_get(client, server.url("/o/" + std::to_string(i)));
            ASSERT_TRUE(response.has_value()) << response.error().text;
            EXPECT_EQ(response->body, std::to_string(i));
            // True for i = 0, 10, 20, 30 and 40. That adds 5 times 2 requests to the 50 small
            // ones, which gives the 60 counted below.
            if (i % 10 == 0) {
                auto large = net::http_get(client, server.url("/large"));
                ASSERT_TRUE(large.has_value());
                EXPECT_EQ(large->body.size(), 3u << 20);
                auto missing = net::http_get(client, server.url("/missing"));
                ASSERT_TRUE(missing.has_value());
            }
        }
    }
    EXPECT_EQ(server.requests().size(), 60u);
    EXPECT_EQ(server.connection_count(), 1u);
}

// Four threads send five requests each through one client. Successes are counted in an atomic, and
// only a body of the full 1 MiB counts, so answers mixed up between threads or cut short would
// lower the total of 20.
TEST(HttpClient, ServesConcurrentRequestsFromOneClient) {
    FakeServer server;
    server.route("GET", "/big", FakeReply::text(fake_bytes(1 << 20)));
    auto client = make_client();
    std::vector<std::jthread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                auto response = net::http_get(client, server.url("/big"));
                if (response && response->body.size() == (1u << 20)) ++ok;
            }
        });
    }
    // Destroying a jthread joins it. Without this the count could be read while requests are still
    // running.
    threads.clear();
    EXPECT_EQ(ok.load(), 20);
}

// A rough check that certificates in PEM form are built in. It does not say which ones they are.
TEST(HttpClient, CarriesBuiltInRootCertificates) {
    const auto roots = net::embedded_root_certificates();
    EXPECT_GT(roots.size(), 10000u);
    EXPECT_TRUE(roots.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos);
}

// The HEAD has no route of its own; the server answers it from the GET route, without the body.
// Each request is recorded, so the checks at the end compare the methods in the order they were
// sent.
TEST(HttpClient, SendsOtherMethodsAsAsked) {
    FakeServer server;
    server.route("GET", "/r", FakeReply::text("body of get"));
    server.route("DELETE", "/r", FakeReply::text("deleted", 202));
    server.route("POST", "/r", FakeReply::text("posted"));
    auto client = make_client();
    // Method, address, extra headers and an optional body; std::nullopt means that there is no
    // body.
    auto head = net::http_send(client, net::HttpRequest{"HEAD", server.url("/r"), {}, std::nullopt});
    ASSERT_TRUE(head.has_value()) << head.error().text;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
    auto removed = net::http_send(client, net::HttpRequest{"DELETE", server.url("/r"), {}, std::nullopt});
    ASSERT_TRUE(removed.has_value()) << removed.error().text;
    EXPECT_EQ(removed->status, 202);
    EXPECT_EQ(removed->body, "deleted");
    // A handle that sent a HEAD, a DELETE and a POST sends a plain GET next.
    ASSERT_TRUE(net::http_post_json(client, server.url("/r"), "{}").has_value());
    auto get = net::http_get(client, server.url("/r"));
    ASSERT_TRUE(get.has_value()) << get.error().text;
    EXPECT_EQ(get->body, "body of get");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[3].method, "GET");
    // The JSON of the POST just before must not be sent again with this GET.
    EXPECT_EQ(requests[3].body, "");
}

namespace {

// A name server that takes every query and never answers, as one that is down behind a firewall
// does. The system resolver has no setting for another server but /etc/resolv.conf, so the test
// runs on a thread of its own in a mount namespace of its own, where a resolv.conf naming this
// server is bound over the real one (the rest of the process, and the machine, keep theirs).
// Needs the rights to do so (root, as in CI); the reason it cannot is answered otherwise.
class SilentNameServer {
public:
    static constexpr const char* kAddress = "127.0.0.77";

    // On the calling thread only: every thread it starts from then on, libcurl's resolver
    // thread included, inherits the namespace.
    std::string isolate_calling_thread(const std::filesystem::path& scratch) {
        // Detaches the calling thread alone and is not undone here, so that thread should do
        // nothing but this test. Returns an empty text on success and otherwise the reason for not
        // running, which the test passes on when it skips.
        if (::unshare(CLONE_NEWNS) != 0) return fmt::format("no mount namespace: {}", std::strerror(errno));
        // Nothing mounted here may reach the namespace the test started in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return fmt::format("mounts not private: {}", std::strerror(errno));
        }
        // Opened and bound before resolv.conf points to it. Had nothing been listening, a query
        // could be turned down at once, and the lookup would fail quickly instead of hanging.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // It has to be port 53, because a nameserver line in resolv.conf gives an address but no
        // port.
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, kAddress, &address.sin_addr);
        // bind is not tried when socket failed, so errno belongs to whichever of the two calls
        // went wrong.
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return fmt::format("cannot listen on {} port 53: {}", kAddress, std::strerror(errno));
        }
        const auto conf = scratch / "resolv.conf";
        // Ten seconds twice: a lookup that is waited for takes twenty.
        tarnwick::testing::write_file(conf, fmt::format("nameserver {}\noptions timeout:10 attempts:2\n", kAddress));
        if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            return fmt::format("cannot bind a resolv.conf: {}", std::strerror(errno));
        }
        return {};
    }

    // Whether a query arrived within `patience`.
    bool wait_for_query(std::chrono::milliseconds patience) const {
        // poll only looks: the query stays unread in the socket and gets no answer. A timeout (0)
        // and an error (-1) both count as no query.
        pollfd ready{socket_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(patience.count())) == 1;
    }

    // The descriptor is still -1 when isolation failed before the socket was opened; one that
    // could not be bound is closed here too.
    ~SilentNameServer() {
        if (socket_ >= 0) ::close(socket_);
    }

private:
    int socket_ = -1;
};

}  // namespace

// Stops a request while its host name is still being looked up, a stage at which no connection
// exists yet. The body runs on its own thread because the mount namespace cannot be given back,
// and the test is skipped where the setup is not possible.
TEST(HttpClient, AStopEndsARequestWhoseNameLookupGetsNoAnswer) {
    tarnwick::testing::TempDir scratch;
    // Written by the thread below and read only after it has been joined, so it needs no lock.
    std::string cannot_run;
    std::jthread isolated([&] {
        SilentNameServer name_server;
        cannot_run = name_server.isolate_calling_thread(scratch.path());
        if (!cannot_run.empty()) return;
        // Built after the isolation, so that threads the client starts from here on inherit the
        // changed resolv.conf.
        auto client = make_client(60s);
        const std::string url = "http://lookup.tarnwick.test/";
        std::atomic<bool> stop = false, answered = false, asked = false;
        std::chrono::steady_clock::time_point stopped_at;
        std::jthread stopper([&] {
            // Ends when a query has arrived or when the request has finished without one, looking
            // again every 50ms. The second way out is needed where names are resolved by other
            // means, and it leaves `asked` false.
            while (!answered && !(asked = name_server.wait_for_query(50ms))) {
            }
            // Noted before the stop is set and read only after the join below, so the measured
            // time covers the whole reaction and the plain variable is not shared while in use.
            stopped_at = std::chrono::steady_clock::now();
            stop = true;
        });
        auto response = net::http_get(client, url, {}, {}, [&] { return stop.load(); });
        const auto answered_at = std::chrono::steady_clock::now();
        // Has to be set before the join: with no query ever sent, the stopper would otherwise loop
        // forever.
        answered = true;
        stopper.join();
        // The request ended without a query reaching the server, so it says nothing about a
        // hanging lookup. That is a reason to skip, not a failure.
        if (!asked) {
            cannot_run = "host names are not looked up through the name servers here";
            return;
        }
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, net::HttpFailure::request);
        EXPECT_EQ(response.error().text, "error sending request for url (" + url + ")");
        // At once as a person sees it, where waiting for the lookup takes twenty seconds.
        EXPECT_LT(answered_at - stopped_at, 3s);
    });
    // The skip is issued here, in the test's own body, because the lambda can only return from its
    // own thread. The join comes first so that the reason is complete when it is read.
    isolated.join();
    if (!cannot_run.empty()) GTEST_SKIP() << cannot_run;
}
