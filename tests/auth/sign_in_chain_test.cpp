/*
 * Runs the whole sign-in chain against in-process fake servers and checks what goes over the wire
 * and what comes back. Each fixture test sets up routes on the fakes, calls run(), then examines
 * the returned profile or error text and often the requests the fakes recorded. The chain goes
 * from user authentication to XSTS, then game login, then profile, and each answer feeds a later
 * request, so a failure at one step must stop the rest. Two plain tests cover the helpers that
 * pick a skin and extract a host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "auth/sign_in_chain.hpp"
#include "auth_services.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::HasSubstr;

// The 3600 here must not surface in the profile: with the clock at 0 the expiry comes out as
// 86400, which is the game login's lifetime. Passing std::nullopt gives a sign-in without a
// refresh token.
TokenResponse microsoft_token(std::optional<std::string> refresh = kMicrosoftRefreshToken) {
    return TokenResponse{kMicrosoftAccessToken, std::move(refresh), 3600};
}

// Holds one set of fakes and the settings that point at them. Tests may replace or edit settings
// between runs, because run() reads the member afresh each time.
class SignInChain : public ::testing::Test {
protected:
    // Must stay declared before settings, whose initializer calls into it; members are initialized
    // in declaration order.
    AuthServices fakes;
    Settings settings = fakes.settings();

    // Builds a new client on each call, so a changed base URL takes effect on the next run. The
    // clock is a parameter so that expiry tests can fix the time.
    Result<McProfile> run(const TokenResponse& token = microsoft_token(), UnixClock now = unix_now_secs) {
        auto client = net::build_auth_http_client(settings);
        EXPECT_TRUE(client.has_value());
        return sign_in_with_microsoft_token(*client, settings, token, now);
    }
};

TEST_F(SignInChain, FourRequestsInOrderWithTheirExactBodiesAndHeaders) {
    // The two readings bracket the run, so the time checks hold however long the requests take.
    const auto before = unix_now_secs();
    const auto profile = run();
    const auto after = unix_now_secs();
    ASSERT_TRUE(profile.has_value()) << profile.error();

    EXPECT_EQ(profile->id, "0f3e9c2a");
    EXPECT_EQ(profile->name, "Tarnie");
    EXPECT_EQ(profile->skinUrl, "http://skins.test/worn.png");
    EXPECT_EQ(profile->accessToken, kGameAccessToken);
    EXPECT_EQ(profile->refreshToken, kMicrosoftRefreshToken);
    EXPECT_GE(profile->accessTokenExpiresAt, before + 86400);
    EXPECT_LE(profile->accessTokenExpiresAt, after + 86400);
    // With one clock reading for both fields the two sides are equal; linkedAt may not come from
    // an earlier reading than the expiry did.
    EXPECT_GE(profile->linkedAt, profile->accessTokenExpiresAt - 86400);
    EXPECT_LE(profile->linkedAt, after);

    const std::string agent = fmt::format("TarnwickLauncher/0.1 ({})", settings.contactEmail);
    const auto xbl = fakes.xbl.requests();
    ASSERT_EQ(xbl.size(), 1u);
    // Compared as raw text, so key order and the absence of spaces are part of the expectation.
    // Doubled braces are fmt escapes for single ones. SiteName is a bare host with no port, the
    // form the UrlHost test pins for url_host.
    EXPECT_EQ(xbl[0].body,
              fmt::format(R"({{"Properties":{{"AuthMethod":"RPS","RpsTicket":"d={}","SiteName":"127.0.0.1"}},)"
                          R"("RelyingParty":"http://relying.test","TokenType":"JWT"}})",
                          kMicrosoftAccessToken));
    const auto xsts = fakes.xsts.requests();
    ASSERT_EQ(xsts.size(), 1u);
    EXPECT_EQ(xsts[0].body, fmt::format(R"({{"Properties":{{"SandboxId":"RETAIL","UserTokens":["{}"]}},)"
                                        R"("RelyingParty":"rp://localhost/","TokenType":"JWT"}})",
                                        kXblUserToken));
    const auto services = fakes.services.requests();
    // Game login and profile share one server, so their order can be read from a single request
    // log.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].path, "/authentication/login_with_xbox");
    // The first answer's user hash, not the XSTS answer's, and not the second entry's.
    EXPECT_EQ(services[0].body, fmt::format(R"({{"identityToken":"XBL3.0 x={};{}"}})", kUserHash, kXstsToken));
    // These three steps carry their tokens in the JSON body, hence no Authorization header; only
    // the profile GET below uses a bearer token.
    for (const auto* request : {&xbl[0], &xsts[0], &services[0]}) {
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->header("Accept"), "application/json");
        EXPECT_EQ(request->header("Content-Type"), "application/json");
        EXPECT_EQ(request->header("User-Agent"), agent);
        EXPECT_FALSE(request->has_header("Authorization"));
    }
    EXPECT_EQ(services[1].method, "GET");
    EXPECT_EQ(services[1].path, "/minecraft/profile");
    EXPECT_EQ(services[1].header("Authorization"), fmt::format("Bearer {}", kGameAccessToken));
    EXPECT_EQ(services[1].header("Accept"), "*/*");
    EXPECT_EQ(services[1].body, "");
}

// A 401 whose whole body parses as JSON is reported by its XErr code; any other refusal is
// reported as HTTP status plus body text.
TEST_F(SignInChain, EachXstsRefusalInItsOwnWords) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // An XErr that is missing, quoted, negative, fractional or not inside an object counts as 0,
    // while the largest unsigned 64-bit value is kept intact. Whitespace around the JSON is
    // accepted, but trailing text makes it unparseable and selects the HTTP form. A 403 uses that
    // form even with a valid XErr. Body text is quoted with its leading space, and the invalid
    // byte FF becomes the replacement character EF BF BD.
    const std::vector<Case> cases = {
        {401, R"({"Identity":"0","XErr":2148916233,"Message":""})",
         "XSTS error (2148916233): no Xbox account linked to this Microsoft account"},
        {401, R"({"XErr":2148916234})", "XSTS error (2148916234): XSTS rejected"},
        {401, R"({"XErr":2148916235})", "XSTS error (2148916235): Xbox Live unavailable in your country"},
        {401, R"({"XErr":2148916236})", "XSTS error (2148916236): adult verification required"},
        {401, R"({"XErr":2148916237})", "XSTS error (2148916237): adult verification required"},
        {401, " \t\r\n{\"XErr\":2148916238}\n",
         "XSTS error (2148916238): child account \u2014 needs adult to join Family"},
        {401, R"({"XErr":2148916239})", "XSTS error (2148916239): XSTS rejected"},
        {401, R"({"XErr":2148916232})", "XSTS error (2148916232): XSTS rejected"},
        {401, R"({"XErr":18446744073709551615})", "XSTS error (18446744073709551615): XSTS rejected"},
        {401, "{}", "XSTS error (0): XSTS rejected"},
        {401, R"({"XErr":"2148916233"})", "XSTS error (0): XSTS rejected"},
        {401, R"({"XErr":-1})", "XSTS error (0): XSTS rejected"},
        {401, R"({"XErr":2148916233.5})", "XSTS error (0): XSTS rejected"},
        {401, "[2148916233]", "XSTS error (0): XSTS rejected"},
        {401, "", "xsts http 401 Unauthorized: "},
        {401, "denied, try later", "xsts http 401 Unauthorized: denied, try later"},
        {401, R"({"XErr":2148916233} trailing)", R"(xsts http 401 Unauthorized: {"XErr":2148916233} trailing)"},
        {403, R"({"XErr":2148916233})", R"(xsts http 403 Forbidden: {"XErr":2148916233})"},
        {300, "pick one", "xsts http 300 Multiple Choices: pick one"},
        {503, " busy \xFF", "xsts http 503 Service Unavailable:  busy \xEF\xBF\xBD"},
        {599, "odd", "xsts http 599 <unknown status code>: odd"},
    };
    for (const auto& c : cases) {
        // Registering the same method and path again replaces the earlier reply, which lets one
        // server serve all the cases.
        fakes.xsts.route("POST", "/xsts/authorize", FakeReply::json(c.body, c.status));
        const auto profile = run();
        ASSERT_FALSE(profile.has_value()) << c.body;
        EXPECT_EQ(profile.error(), c.text) << c.status << " " << c.body;
    }
    EXPECT_EQ(fakes.services.hits("/authentication/login_with_xbox"), 0u) << "nothing is sent after a refusal";
    // The size is in bytes: 42 characters, of which the dash takes three bytes in UTF-8, giving
    // 44.
    EXPECT_EQ(std::string(xsts_error_sentence(2148916238)).size(), 44u);
}

// The prefix of the text tells which step failed and how: no answer, an error status, or a body
// that does not decode.
TEST_F(SignInChain, EveryOtherFailureEndsTheChainWithItsStepsText) {
    struct Case {
        std::string label;
        std::function<void(AuthServices&)> arrange;
        // May contain {xbl} and {services}, filled in from the settings once the fakes for that
        // case exist.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"xbl refuses", [](AuthServices& f) { f.xbl.route("POST", "/user/authenticate", FakeReply::json("{}", 401)); },
         "xbl error: HTTP status client error (401 Unauthorized) for url ({xbl}/user/authenticate)"},
        {"xbl body",
         [](AuthServices& f) { f.xbl.route("POST", "/user/authenticate", FakeReply::json(R"({"Token":"t"})")); },
         "bad xbl body: error decoding response body"},
        {"no user hash",
         [](AuthServices& f) {
             // The body decodes correctly but lists no user, so it gets its own message instead of
             // the decoding error.
             f.xbl.route("POST", "/user/authenticate", FakeReply::json(R"({"Token":"t","DisplayClaims":{"xui":[]}})"));
         },
         "xbl: no xui userhash"},
        {"xsts body",
         [](AuthServices& f) { f.xsts.route("POST", "/xsts/authorize", FakeReply::json(R"({"Token":"t"})")); },
         "bad xsts body: error decoding response body"},
        {"login refuses",
         [](AuthServices& f) { f.services.route("POST", "/authentication/login_with_xbox", FakeReply::json("", 500)); },
         "mc login http: HTTP status server error (500 Internal Server Error) for url "
         "({services}/authentication/login_with_xbox)"},
        {"login expiry as text",
         [](AuthServices& f) {
             // expires_in must be a JSON integer; a quoted number is a decoding failure and is not
             // converted.
             f.services.route("POST", "/authentication/login_with_xbox",
                              FakeReply::json(R"({"access_token":"a","expires_in":"86400"})"));
         },
         "bad mc login body: error decoding response body"},
        {"login expiry with a fraction",
         [](AuthServices& f) {
             f.services.route("POST", "/authentication/login_with_xbox",
                              FakeReply::json(R"({"access_token":"a","expires_in":1.5})"));
         },
         "bad mc login body: error decoding response body"},
        {"not owned", [](AuthServices& f) { f.serve_profile(R"({"errorMessage":"not found"})", 404); },
         "This Microsoft account does not own Minecraft Java Edition."},
        {"profile refused", [](AuthServices& f) { f.serve_profile("", 403); },
         "mc profile http: HTTP status client error (403 Forbidden) for url ({services}/minecraft/profile)"},
        {"skins null", [](AuthServices& f) { f.serve_profile(R"({"id":"a","name":"b","skins":null})"); },
         "bad mc profile body: error decoding response body"},
    };
    for (const auto& c : cases) {
        // New servers for each case keep one case's broken route from affecting the next. The
        // settings member must be repointed before run(), or the requests would go to the
        // fixture's own fakes.
        AuthServices fresh;
        settings = fresh.settings();
        c.arrange(fresh);
        const auto profile = run();
        ASSERT_FALSE(profile.has_value()) << c.label;
        // fmt::runtime is needed because the pattern is not a compile-time constant. Named
        // arguments a pattern doesn't mention are ignored, so both can be passed for each case.
        EXPECT_EQ(profile.error(), fmt::format(fmt::runtime(c.text), fmt::arg("xbl", settings.xblAuthBase),
                                               fmt::arg("services", settings.mcServicesBase)))
            << c.label;
        // Matches the label in the table above; renaming it there would silently skip this check
        // that the chain stopped before XSTS.
        if (c.label == "no user hash") {
            EXPECT_EQ(fresh.xsts.requests().size(), 0u);
        }
    }

    // The loop left settings pointing at servers that are already destroyed, so they are reset
    // before one address is changed.
    settings = fakes.settings();
    settings.xblAuthBase = "http://127.0.0.1:1";
    const auto unreachable = run();
    ASSERT_FALSE(unreachable.has_value());
    // A failed connection reads "xbl request:", whereas an answered error status reads "xbl
    // error:".
    EXPECT_EQ(unreachable.error(), "xbl request: error sending request for url (http://127.0.0.1:1/user/authenticate)");
}

TEST_F(SignInChain, NoTokenAppearsInAnyFailureText) {
    // A refusal quotes the XSTS answer alone; nothing the chain sent is echoed.
    fakes.xsts.route("POST", "/xsts/authorize", FakeReply::json("refused", 400));
    // Status 400 takes the branch that quotes the body, the one where text from the exchange
    // reaches the message.
    const auto refused = run();
    ASSERT_FALSE(refused.has_value());
    for (const auto& secret : all_fake_secrets()) EXPECT_THAT(refused.error(), ::testing::Not(HasSubstr(secret)));
}

// The match is case-sensitive and untrimmed, so "active" and "ACTIVE " don't count. With several
// matches the first wins, and with none the result is empty.
TEST(ActiveSkin, TheFirstSkinMarkedExactlyActive) {
    const std::vector<std::pair<std::vector<McSkin>, std::optional<std::string>>> cases = {
        {{}, std::nullopt},
        {{{"a", "INACTIVE"}, {"b", "active"}, {"c", "ACTIVE"}}, "c"},
        {{{"a", "ACTIVE"}, {"b", "ACTIVE"}}, "a"},
        {{{"a", "ACTIVE "}}, std::nullopt},
    };
    for (const auto& [skins, url] : cases) EXPECT_EQ(active_skin_url(skins), url);
}

// Leaving skins out is accepted, unlike an explicit null, which the failure table expects to be a
// decoding error.
TEST_F(SignInChain, TheProfileWithoutSkinsOrRefreshTokenHasNeither) {
    fakes.serve_profile(R"({"id":"a","name":"b"})");
    const auto profile = run(microsoft_token(std::nullopt));
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(profile->skinUrl, std::nullopt);
    EXPECT_EQ(profile->refreshToken, std::nullopt);
}

std::int64_t clock_at_epoch() { return 0; }
// Larger than a signed 32-bit integer can hold, and large enough to push the biggest lifetime
// below past the 64-bit limit.
std::int64_t clock_late() { return 4'000'000'000; }

TEST_F(SignInChain, TheExpiryCountsFromTheClockAndStaysInRange) {
    const auto at_epoch = run(microsoft_token(), clock_at_epoch);
    ASSERT_TRUE(at_epoch.has_value()) << at_epoch.error();
    EXPECT_EQ(at_epoch->accessTokenExpiresAt, 86400);
    EXPECT_EQ(at_epoch->linkedAt, 0);

    // The expiry is clock plus lifetime, held at the 64-bit maximum when the sum would overflow. A
    // negative lifetime is applied as it is: -600 gives 3999999400, and the smallest value plus
    // 4000000000 still fits, so it is exact.
    const std::vector<std::pair<std::string, std::int64_t>> lifetimes = {
        {"-600", 4'000'000'000 - 600},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min() + 4'000'000'000},
    };
    for (const auto& [lifetime, expiry] : lifetimes) {
        fakes.services.route("POST", "/authentication/login_with_xbox",
                             FakeReply::json(fmt::format(R"({{"access_token":"a","expires_in":{}}})", lifetime)));
        const auto profile = run(microsoft_token(), clock_late);
        ASSERT_TRUE(profile.has_value()) << profile.error();
        EXPECT_EQ(profile->accessTokenExpiresAt, expiry) << lifetime;
        EXPECT_EQ(profile->linkedAt, 4'000'000'000);
    }

    using namespace std::chrono;
    // Times before the epoch become 0, and fractions of a second are dropped: 1999 ms gives 1.
    EXPECT_EQ(unix_secs_at(system_clock::time_point{} - seconds(5)), 0);
    EXPECT_EQ(unix_secs_at(system_clock::time_point{} + milliseconds(1999)), 1);
}

TEST_F(SignInChain, TheGameTokenIsNotForwardedWhenTheProfileIsAnsweredElsewhere) {
    // The redirect leads to the xbl fake, which is a different origin from the services fake. The
    // target would answer with a valid profile, so following it would make the sign-in succeed and
    // the test fail.
    fakes.services.route("GET", "/minecraft/profile", FakeReply::redirect(fakes.xbl.url("/moved/profile")));
    fakes.xbl.route("GET", "/moved/profile", FakeReply::json(R"({"id":"a","name":"b"})"));
    const auto profile = run();
    ASSERT_FALSE(profile.has_value());
    EXPECT_EQ(profile.error(), "mc profile request: redirect to another origin refused for url (" +
                                   settings.mcServicesBase + "/minecraft/profile)");
    const auto moved = fakes.xbl.requests();
    // Checks the wire as well as the error: a second entry would mean the redirected request had
    // been sent.
    ASSERT_EQ(moved.size(), 1u) << "only the user authentication reached that server";
    EXPECT_EQ(moved[0].path, "/user/authenticate");
}

// User, port, path and query are all cut off. A bracketed IPv6 host keeps its brackets, and the
// colons inside them aren't taken for a port separator.
TEST(UrlHost, TheHostAloneWithoutUserPortOrPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://user.auth.xboxlive.com", "user.auth.xboxlive.com"},
        {"https://api.example.test:8443/base", "api.example.test"},
        {"http://someone@127.0.0.1:5000", "127.0.0.1"},
        {"https://[::1]:9000/x", "[::1]"},
        {"https://host.test?q=1", "host.test"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

}  // namespace
}  // namespace tarnwick::auth
