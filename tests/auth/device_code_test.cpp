/*
 * Runs the device code sign-in, the token refresh and the masking of secrets against fake local
 * services, and compares the resulting texts word for word. A call ends in one of two ways that
 * the tests keep apart: a status answer, which may itself carry an error, or a rejection. A poll
 * that receives tokens goes on through Xbox Live, XSTS, the game login and the profile, then saves
 * the account to the cache. Tests that change a route do so before making the call. Those that
 * need untouched services for every case build a new set inside the loop instead of using the
 * shared fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/device_code.hpp"
#include "auth/secret_masking.hpp"
#include "auth/token_refresh.hpp"
#include "auth_services.hpp"
#include "common/text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Serialising the text as JSON adds its quotes and escapes, so a text that itself holds a JSON
// body can be compared exactly. For "expired" and "expired_token" the result is
// {"status":"expired","error":"expired_token"}.
std::string error_status(const std::string& status, const std::string& text) {
    return fmt::format(R"({{"status":"{}","error":{}}})", status, json::to_json_compact(text));
}

// Holds one set of services, the settings that point at them and a fixed key for the cache.
// GoogleTest builds a new fixture for each test, so routes and settings changed in one test do not
// reach the next, though they do last from case to case within a test.
class DeviceCode : public ::testing::Test {
protected:
    AuthServices fakes;
    // Built from `fakes`, so it must stay declared after it: members are initialised in the order
    // of declaration, and the ports and the data folder have to exist first.
    Settings settings = fakes.settings();
    platform::KeyStores keys = fixed_key_stores();

    // Folds both outcomes into one string, so that a single comparison also proves which of them
    // occurred. A status answer is its JSON and starts with a brace; a rejection starts with
    // "rejected: ".
    std::string poll_answer(const std::string& device_code = kDeviceCode) {
        auto status = poll_device_code(settings, keys, device_code);
        return status ? json::to_json_compact(*status) : "rejected: " + status.error();
    }
};

TEST_F(DeviceCode, BeginAsksForACodeAndAnswersItsValuesUnchanged) {
    const auto begun = begin_device_code(settings);
    ASSERT_TRUE(begun.has_value()) << begun.error();
    // The comparison covers the order and the spelling of the keys as well: device_code is read
    // from the service and deviceCode is written out.
    EXPECT_EQ(json::to_json_compact(*begun),
              R"({"deviceCode":"devc-Ua71","userCode":"ABCD-EFGH","verificationUri":"https://verify.test/link",)"
              R"("expiresIn":900,"interval":5,"message":"To sign in, enter ABCD-EFGH."})");
    const auto requests = fakes.identity.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kDeviceCodePath);
    // The body is form encoded, which is why the space between the two scopes appears as a plus
    // sign. The client id is the one that point_at() puts into the settings.
    EXPECT_EQ(requests[0].body, "client_id=00aa11bb22cc33dd&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("User-Agent"), fmt::format("TarnwickLauncher/0.1 ({})", settings.contactEmail));
}

TEST_F(DeviceCode, BeginRejectsWhatIsNotAWholeDeviceCode) {
    // The codes of an answer that does not read are masked where the text quotes it.
    const std::string fields =
        R"("device_code":"SECRET-D","user_code":"SECRET-U","verification_uri":"v","message":"m")";
    // The same fields as above with just the two codes replaced. The address and the message are
    // not secret and must stay readable in the quote.
    const std::string masked = R"("device_code":"***","user_code":"***","verification_uri":"v","message":"m")";
    struct Case {
        int status;
        std::string body;
        std::string starts;  // the rejection starts so
        std::string ends;    // and ends with the body as quoted
    };
    // For a body that does not read, `starts` stops at "column " and `ends` begins after the last
    // separator, so the column number between them is left unchecked. The cases cover a missing,
    // negative, fractional and duplicate field, a code given as a number, a body that breaks off
    // inside a code, and one that is not JSON at all. A number is masked without quotes, a string
    // keeps its own.
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_client"})",
         "device code error (400 Bad Request): ", R"({"error":"invalid_client"})"},
        {300, "elsewhere", "device code error (300 Multiple Choices): ", "elsewhere"},
        {200, "{" + fields + R"(,"expires_in":900})",
         "bad device code body: missing field `interval` at line 1 column ", "{" + masked + R"(,"expires_in":900})"},
        {200, "{" + fields + R"(,"expires_in":-900,"interval":5})",
         "bad device code body: invalid value: integer `-900`, expected u64 at line 1 column ",
         "{" + masked + R"(,"expires_in":-900,"interval":5})"},
        {200, "{" + fields + R"(,"expires_in":1.5,"interval":5})",
         "bad device code body: invalid type: floating point `1.5`, expected u64 at line 1 column ",
         "{" + masked + R"(,"expires_in":1.5,"interval":5})"},
        {200, "{" + fields + R"(,"expires_in":9,"interval":5,"message":"again"})",
         "bad device code body: duplicate field `message` at line 1 column ",
         "{" + masked + R"(,"expires_in":9,"interval":5,"message":"again"})"},
        {200, R"({"user_code":"SECRET-U","device_code":31415926})",
         "bad device code body: invalid type: integer `***`, expected a string at line 1 column ",
         R"({"user_code":"***","device_code":***})"},
        {200, R"({"device_code" : "SECRET-D", "user_code":"SECRET-U)",
         "bad device code body: EOF while parsing a string at line 1 column ",
         R"({"device_code" : "***", "user_code":"***)"},
        {200, "device_code=SECRET-D&user_code=SECRET-U", "bad device code body: ", "device_code=***&user_code=***"},
    };
    for (const auto& c : cases) {
        fakes.identity.route("POST", kDeviceCodePath, FakeReply::json(c.body, c.status));
        const auto begun = begin_device_code(settings);
        ASSERT_FALSE(begun.has_value()) << c.body;
        EXPECT_THAT(begun.error(), StartsWith(c.starts));
        // The separator is part of the expectation, so the quoted body has to follow it from its
        // very first byte.
        EXPECT_THAT(begun.error(), EndsWith(": " + c.ends));
        EXPECT_THAT(begun.error(), Not(HasSubstr("SECRET"))) << begun.error();
        EXPECT_THAT(begun.error(), Not(HasSubstr("31415926"))) << begun.error();
    }
    // Together with the 300 case above this fixes both sides of the upper limit of success: 299
    // passes and 300 is an error. It also shows that an interval of 0 is accepted.
    fakes.identity.route("POST", kDeviceCodePath,
                         FakeReply::json("{" + fields + R"(,"expires_in":9,"interval":0})", 299));
    EXPECT_TRUE(begin_device_code(settings).has_value()) << "299 is a success";

    // Nothing is expected to listen on port 1, so the connection itself fails. The text then names
    // the address that was called and has no body to quote.
    settings.msIdentityBase = "http://127.0.0.1:1";
    EXPECT_EQ(
        begin_device_code(settings).error(),
        "device code request: error sending request for url (http://127.0.0.1:1/consumers/oauth2/v2.0/devicecode)");
}

// A refusal comes back as a status and not as a rejection: none of the expected texts starts with
// "rejected: ".
TEST_F(DeviceCode, EachIdentityPlatformRefusalIsAnAnswer) {
    const std::string html = "<html><body>Bad gateway</body></html>";
    struct Case {
        int status;
        std::string body;
        std::string answer;
    };
    // The code is compared exactly, so a different case or a trailing space turns a known code
    // into a general error that quotes code and body. The 300 case shows that the error code is
    // also read outside the 4xx range. Without a readable code the HTTP status takes its place:
    // the 502 page gives "HTTP 502 Bad Gateway: " and then the page.
    const std::vector<Case> cases = {
        {400, oauth_error("authorization_pending"), R"({"status":"pending"})"},
        {400, oauth_error("slow_down"), R"({"status":"slow"})"},
        {400, oauth_error("expired_token"), error_status("expired", "expired_token")},
        {400, oauth_error("access_denied"), error_status("denied", "access_denied")},
        {400, oauth_error("authorization_declined"), error_status("denied", "authorization_declined")},
        {400, oauth_error("invalid_grant"), error_status("error", "invalid_grant: " + oauth_error("invalid_grant"))},
        {400, oauth_error("Authorization_Pending"),
         error_status("error", "Authorization_Pending: " + oauth_error("Authorization_Pending"))},
        {400, oauth_error("slow_down "), error_status("error", "slow_down : " + oauth_error("slow_down "))},
        {300, R"({"error":"authorization_pending"})", R"({"status":"pending"})"},
        {502, html, error_status("error", "HTTP 502 Bad Gateway: " + html)},
        {400, R"({"error_description":"no code"})",
         error_status("error", R"(HTTP 400 Bad Request: {"error_description":"no code"})")},
    };
    for (const auto& c : cases) {
        fakes.identity.route("POST", kTokenPath, FakeReply::json(c.body, c.status));
        EXPECT_EQ(poll_answer(), c.answer) << c.status << " " << c.body;
    }
    // An error answer whose body breaks off counts as an empty body.
    FakeReply cut = FakeReply::json(oauth_error("slow_down"), 400);
    // The whole body would have given the status "slow". Broken off, it yields no code, so the
    // answer falls back to the HTTP status with nothing quoted after it.
    cut.cut_after = 4;
    fakes.identity.route("POST", kTokenPath, cut);
    EXPECT_EQ(poll_answer(), error_status("error", "HTTP 400 Bad Request: "));
    EXPECT_EQ(fakes.xbl.requests().size(), 0u) << "no refusal reaches the sign-in chain";
    // No cache file may exist either, since no case in this test got as far as a token.
    EXPECT_FALSE(std::filesystem::exists(account_cache_path(settings)));
}

// Unlike a refusal, a token answer that cannot be read is a rejection. The body may hold live
// tokens at that point, so the text that quotes it has to be masked even where the JSON is broken.
TEST_F(DeviceCode, ATokenBodyThatDoesNotReadNeverShowsItsTokens) {
    struct Case {
        std::string body;
        std::string text;  // empty: only checked for the tokens
    };
    const std::vector<Case> cases = {
        {R"({"access_token":"SECRET-A1","refresh_token":"SECRET-R1"})",
         R"(bad token body: missing field `expires_in` at line 1 column 56: {"access_token":"***","refresh_token":"***"})"},
        {R"({"access_token": "SECRET-A2", "expires_in": 3600, "refresh_tok)", ""},
        {R"({"expires_in":1,"refresh_token":"SECRET-R3)",
         R"(bad token body: EOF while parsing a string at line 1 column 42: {"expires_in":1,"refresh_token":"***)"},
        {R"({"access\u005ftoken":"SECRET-A4","expires_in":1.5})", ""},
        {R"({"access_token":"SECRET-A5","access_token":"SECRET-A6","expires_in":1})", ""},
        {R"({"access_token":"SECRET\"-A7\\","expires_in":"x"})", ""},
        {R"({"access_token":93817245,"expires_in":1})",
         "bad token body: invalid type: integer `***`, expected a string at line 1 column 24: {\"access_token\":***,\"expires_in\":1}"},
        {"access_token=SECRET-A8&refresh_token=SECRET-R8&expires_in=1", ""},
        {"<html>token: {\"refresh_token\" : \"SECRET-R9\"}</html>", ""},
        {"", "bad token body: EOF while parsing a value at line 1 column 0: "},
        {R"({"access_token":["SECRET-L1",{"x":"]"}],"expires_in":1})",
         R"(bad token body: invalid type: sequence, expected a string at line 1 column 16: {"access_token":***,"expires_in":1})"},
        {R"({"refresh_token":{"t":"SECRET-O1"},"access_token":"SECRET-A9"})", ""},
    };
    for (const auto& c : cases) {
        fakes.identity.route("POST", kTokenPath, FakeReply::json(c.body));
        const auto polled = poll_device_code(settings, keys, kDeviceCode);
        ASSERT_FALSE(polled.has_value()) << c.body;
        EXPECT_THAT(polled.error(), StartsWith("bad token body: ")) << c.body;
        EXPECT_THAT(polled.error(), Not(HasSubstr("SECRET"))) << polled.error();
        EXPECT_THAT(polled.error(), Not(HasSubstr("93817245"))) << polled.error();
        // Cases without a text still pass the checks above, for the prefix and for the absence of
        // the tokens.
        if (!c.text.empty()) {
            EXPECT_EQ(polled.error(), c.text);
        }
    }
}

TEST(TokenMask, KeepsEverythingButTheTokenValues) {
    // A string value keeps its quotes, while an array or object is replaced whole, with brackets
    // inside its strings not counted as its end. A value that never closes is masked to the end of
    // the text. The name must stand alone and be a key: "my_access_token" is left as it is, and so
    // is "access_token" where it is the value of "note". Without quotes the value ends at the
    // space, so " def" survives.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"token_type":"Bearer","access_token":"abc","scope":"x"})",
         R"({"token_type":"Bearer","access_token":"***","scope":"x"})"},
        {R"({"access_token" :	"a\"b" , "n":1})", R"({"access_token" :	"***" , "n":1})"},
        {R"({"note":"access_token","refresh_token":{"nested":"gone"}})",
         R"({"note":"access_token","refresh_token":***})"},
        {R"({"access_token":"unterminated)", R"({"access_token":"***)"},
        {"refresh_token: abc def", "refresh_token: *** def"},
        {"my_access_token=abc", "my_access_token=abc"},
        {R"({"access_token":["a","b"],"n":1})", R"({"access_token":***,"n":1})"},
        {R"({"refresh_token" : {"t":"}]","u":[1,{}]}, "n":1})", R"({"refresh_token" : ***, "n":1})"},
        {R"({"access_token":[["cut short")", R"({"access_token":***)"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask_token_values(text), masked) << text;
}

// A secret is masked before the quote is cut: a cut through it would leave a part that no mask
// recognises any more.
TEST(QuotedAnswer, MasksBeforeItCuts) {
    SentSecrets sent;
    sent.add("sent-Secret-Pq53");
    // The expected quotes are cut at 300 bytes, and 292 dots put the 16-byte secret across that
    // point. Masked first, 292 dots and the 8 bytes of "*** and " make exactly 300.
    const std::string dots(292, '.');
    const std::string cut = "\xE2\x80\xA6";
    struct Case {
        std::string body;
        std::string quoted;
    };
    // In the second case masking shortens the text to 270 + 28 = 298 bytes, so nothing is cut and
    // no ellipsis follows. In the third, 280 dots, two spaces in place of the line break and the
    // 18 bytes of "refresh_token=***&" come to 300, and the rest is dropped.
    const std::vector<Case> cases = {
        {dots + "sent-Secret-Pq53 and more after it", dots + "*** and " + cut},
        {dots.substr(0, 270) + R"({"access_token":"value-Across-The-Cut","n":1})",
         dots.substr(0, 270) + R"({"access_token":"***","n":1})"},
        {dots.substr(0, 280) + "\r\nrefresh_token=value-Across-The-Cut&n=1" + std::string(20, '.'),
         dots.substr(0, 280) + "  refresh_token=***&" + cut},
    };
    for (const auto& c : cases) EXPECT_EQ(sent.quoted(c.body), c.quoted) << c.body;
}

TEST_F(DeviceCode, PollOutcomesThatLinkNothing) {
    // An empty code is sent as it is; the identity platform decides.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("invalid_grant"), 400));
    EXPECT_THAT(poll_answer(""), StartsWith(R"({"status":"error","error":"invalid_grant: )"));
    // The parameter is still sent with an empty value, and it comes last in the body.
    EXPECT_THAT(fakes.identity.requests().back().body, EndsWith("&device_code="));

    // The chain's failure is the answer's error, and nothing is kept.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer()));
    // The token endpoint now succeeds, so the poll runs through to the profile, the step that
    // fails here. A 404 there is worded as an account that does not own the game.
    fakes.serve_profile("{}", 404);
    EXPECT_EQ(poll_answer(), error_status("error", "This Microsoft account does not own Minecraft Java Edition."));
    EXPECT_FALSE(std::filesystem::exists(account_cache_path(settings)));

    // A poll that gets no reply at all is a rejection, in contrast to the refusals above, which
    // are answers with a status.
    settings.msIdentityBase = "http://127.0.0.1:1";
    EXPECT_EQ(poll_answer(),
              "rejected: token poll: error sending request for url (http://127.0.0.1:1/consumers/oauth2/v2.0/token)");
}

// A service that quotes the request back in its answer, so that the answer's text reaches an
// error text: every code and token sent is masked there.
TEST(SignInEchoes, NoSentSecretIsQuotedBackInAnyText) {
    using Echo = std::function<std::string(const httplib::Request&)>;
    const Echo raw = [](const httplib::Request& request) { return request.body; };
    // The request body is serialised as a JSON string, so that quotes or backslashes in it cannot
    // break the answer that carries it.
    const Echo as_description = [](const httplib::Request& request) {
        return fmt::format(R"({{"error":"invalid_grant","error_description":{}}})",
                           json::to_json_compact(request.body));
    };
    struct Case {
        std::string step;
        // A pointer to member, because the services are built anew for each case: the table names
        // which server to change before any of them exists.
        FakeServer AuthServices::*server;
        std::string method;
        std::string path;
        int status;
        Echo echo;
        std::string command;
        std::string starts;
    };
    // The form body sent to the token endpoint holds the device code or the refresh token, and the
    // request to XSTS holds the Xbox Live user token, so each echo brings back a secret that was
    // really sent.
    const std::vector<Case> cases = {
        {"poll, raw", &AuthServices::identity, "POST", kTokenPath, 400, raw, "poll",
         R"({"status":"error","error":"HTTP 400 Bad Request: )"},
        {"poll, as JSON", &AuthServices::identity, "POST", kTokenPath, 400, as_description, "poll",
         R"({"status":"error","error":"invalid_grant: )"},
        {"refresh", &AuthServices::identity, "POST", kTokenPath, 400, raw, "refresh",
         "rejected: refresh http 400 Bad Request: "},
        {"refresh, as JSON", &AuthServices::identity, "POST", kTokenPath, 401, as_description, "refresh",
         "rejected: refresh http 401 Unauthorized: "},
        // The chain quotes only the XSTS refusal's body; its other texts never quote a body.
        {"xsts", &AuthServices::xsts, "POST", "/xsts/authorize", 400, raw, "refresh",
         R"({"status":"error","error":"xsts http 400 Bad Request: )"},
        {"xsts, as JSON", &AuthServices::xsts, "POST", "/xsts/authorize", 403, as_description, "poll",
         R"({"status":"error","error":"xsts http 403 Forbidden: )"},
    };
    for (const auto& c : cases) {
        AuthServices fakes;
        const Settings settings = fakes.settings();
        const auto keys = fixed_key_stores();
        // A refresh takes its refresh token from the cache, so an account has to be saved before
        // the call. It is saved with the same keys that are passed to the call.
        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        (fakes.*c.server).route(c.method, c.path, [&c](const httplib::Request& request, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.echo(request), "application/json");
        });
        const auto outcome = c.command == "poll" ? poll_device_code(settings, keys, kDeviceCode)
                                                 : refresh_account(settings, keys);
        const std::string answer = outcome ? json::to_json_compact(*outcome) : "rejected: " + outcome.error();
        EXPECT_THAT(answer, StartsWith(c.starts)) << c.step;
        // Without this check the test would pass just as well if the echo never reached the text,
        // since the secrets would then be absent anyway.
        EXPECT_THAT(answer, HasSubstr("***")) << c.step << ": the echo reached the text: " << answer;
        auto secrets = all_fake_secrets();
        // The refresh token of the saved account differs from the one the fakes hand out, so it
        // has to be added to the list by hand.
        secrets.insert(secrets.end(), {kDeviceCode, *linked_profile().refreshToken});
        for (const auto& secret : secrets) EXPECT_THAT(answer, Not(HasSubstr(secret))) << c.step << ": " << answer;
    }
}

// A captive portal's page or a service gone wrong can answer with megabytes of text over many
// lines (60 MiB from the token endpoint and XSTS): every text quotes a few hundred bytes of it on one line, masked before it is cut, so a
// secret the service echoes across the cut leaves no part of itself.
TEST(SignInTexts, AHugeOrManyLinedBodyIsQuotedShortOnOneLine) {
    // This is the token that a refresh sends from the saved account, and so the one that the
    // service can echo in the refresh case.
    const std::string refresh_token = *linked_profile().refreshToken;
    const std::string page_line = "<p>Sign in to the network</p>\r\n";
    // The backslashes are doubled so that the body holds JSON escapes, not real line breaks. They
    // turn into a carriage return and a line feed once the JSON string is read.
    const std::string json_line = "see the docs\\r\\n";
    struct Case {
        std::string step;
        FakeServer AuthServices::*server;
        std::string path;
        int status;
        std::string command;
        // The body: `head`, then `echo` (when given) across the cut, then `line` again and again
        // up to `mebibytes`, then `tail`.
        std::string head, echo, line, tail;
        std::size_t mebibytes;
        std::string starts;
        // What the quote holds before the body (an OAuth code and ": "), which the echo's place
        // allows for.
        std::size_t quoted_before = 0;
        // The longest the text may be: a bound for each quote and the words around them.
        std::size_t most = 3 * tarnwick::kQuotedExcerptBytes;
    };
    // The ellipsis is added after the bound and takes three bytes in UTF-8, so a full quote may be
    // that much longer.
    const std::size_t one_quote = tarnwick::kQuotedExcerptBytes + std::string_view("\xE2\x80\xA6").size();
    // In `starts`, "..." stands for the dots that pad the body, and the comparison stops there.
    // The last field, where given, tightens the limit to one quote, for answers whose error text
    // is nothing but the quote.
    const std::vector<Case> cases = {
        {"poll, a page", &AuthServices::identity, kTokenPath, 400, "poll", "", kDeviceCode, page_line, "", 60,
         "HTTP 400 Bad Request: ..."},
        {"poll, a refusal", &AuthServices::identity, kTokenPath, 400, "poll",
         R"({"error":"invalid_grant","error_description":")", kDeviceCode, json_line, R"("})", 1,
         R"(invalid_grant: {"error":"invalid_grant","error_description":"...)",
         std::string_view("invalid_grant: ").size(), one_quote},
        // The code and the body are quoted together, within the bound of one quote.
        {"poll, a huge code", &AuthServices::identity, kTokenPath, 400, "poll", R"({"error":")", "", json_line, R"("})",
         1, "see the docs  see the docs", 0, one_quote},
        {"poll, a token answer that does not read", &AuthServices::identity, kTokenPath, 200, "poll",
         R"({"access_token":"a","expires_in":")", "", json_line, R"("})", 1,
         R"(bad token body: invalid type: string "see the docs\r\n)"},
        {"refresh", &AuthServices::identity, kTokenPath, 400, "refresh", "", refresh_token, page_line, "", 60,
         "refresh http 400 Bad Request: ..."},
        {"xsts", &AuthServices::xsts, "/xsts/authorize", 503, "refresh", "", kXblUserToken, page_line, "", 60,
         "xsts http 503 Service Unavailable: ..."},
        {"begin", &AuthServices::identity, kDeviceCodePath, 400, "begin", "", "", page_line, "", 1,
         "device code error (400 Bad Request): <p>Sign in to the network</p>  <p>"},
    };
    for (const auto& c : cases) {
        std::string body = c.head;
        if (!c.echo.empty()) {
            // Puts the middle of the echo at the cut. With the bound called N and the 9-byte
            // device code, the padding ends at N - 4, so cutting before masking would leave "devc"
            // in the text. When the quote opens with "invalid_grant: ", the 15 bytes of that are
            // taken off as well.
            body.resize(tarnwick::kQuotedExcerptBytes - c.quoted_before - c.echo.size() / 2, '.');
            body += c.echo;
        }
        while (body.size() < (c.mebibytes << 20)) body += c.line;
        // Closes the JSON string and object after the filler, so that those bodies are whole JSON
        // and are read as such in spite of their size.
        body += c.tail;

        AuthServices fakes;
        const Settings settings = fakes.settings();
        const auto keys = fixed_key_stores();
        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        (fakes.*c.server).route("POST", c.path, FakeReply::text(std::move(body), c.status));
        std::string text;
        if (c.command == "begin") {
            text = begin_device_code(settings).error();
        } else {
            const auto outcome = c.command == "poll" ? poll_device_code(settings, keys, kDeviceCode)
                                                     : refresh_account(settings, keys);
            // The text comes from one of three places: the error of a status answer, the JSON of
            // another status, or the rejection. Taking the bare error keeps JSON escapes out of
            // the length and line break checks.
            const auto* failed = outcome ? std::get_if<PollStatusWithError>(&outcome->value) : nullptr;
            text = failed ? failed->error : outcome ? json::to_json_compact(*outcome) : outcome.error();
        }
        // Checked as truths, so that a failure does not print 60 MiB.
        const std::string shown = text.substr(0, 1000);
        EXPECT_TRUE(text.starts_with(c.starts.substr(0, c.starts.find("...")))) << c.step << ": " << shown;
        EXPECT_LE(text.size(), c.most) << c.step << ": " << shown;
        EXPECT_TRUE(text.ends_with("\xE2\x80\xA6")) << c.step << ": " << shown;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.step << ": " << shown;
        if (!c.echo.empty()) {
            // The dot before the mask is the last byte of the padding, which proves that the mask
            // stands exactly where the echo was.
            EXPECT_NE(text.find(".***"), std::string::npos) << c.step << ": " << shown;
            // Looks for the first half of the echo, since that is the part a cut made too early
            // would leave behind.
            EXPECT_EQ(text.find(c.echo.substr(0, c.echo.size() / 2)), std::string::npos) << c.step << ": " << shown;
        }
    }
}

// Each sign-in request, redirected to a second listener: the step fails in its own words and
// the listener receives nothing (no code, no token).
TEST(SignInRedirects, NoSignInRequestFollowsARedirectToAnotherOrigin) {
    struct Case {
        std::string step;
        std::string method;
        std::string path;
        FakeServer AuthServices::*server;
        std::string command;  // "begin", "poll" or "refresh"
        std::string text;  // the answer's start, before the refused address
    };
    // The steps behind the token endpoint are reached through a poll or a refresh. Their failures
    // come back as a status with an error, while a failed call to the identity platform is a
    // rejection.
    const std::vector<Case> cases = {
        {"device code", "POST", kDeviceCodePath, &AuthServices::identity, "begin", "rejected: device code request: "},
        {"token poll", "POST", kTokenPath, &AuthServices::identity, "poll", "rejected: token poll: "},
        {"refresh", "POST", kTokenPath, &AuthServices::identity, "refresh", "rejected: refresh request: "},
        {"xbl", "POST", "/user/authenticate", &AuthServices::xbl, "poll",
         R"({"status":"error","error":"xbl request: )"},
        {"xsts", "POST", "/xsts/authorize", &AuthServices::xsts, "poll",
         R"({"status":"error","error":"xsts request: )"},
        {"login", "POST", "/authentication/login_with_xbox", &AuthServices::services, "poll",
         R"({"status":"error","error":"mc login request: )"},
        {"profile", "GET", "/minecraft/profile", &AuthServices::services, "refresh",
         R"({"status":"error","error":"mc profile request: )"},
    };
    // How the other origin is named: alone; first of two Locations, the second one the service's
    // own; on a 304.
    enum class Form { plain, foreign_first, not_modified };
    for (const auto& c : cases) {
        for (const Form form : {Form::plain, Form::foreign_first, Form::not_modified}) {
            AuthServices fakes;
            FakeServer elsewhere;
            // The second listener would answer the same method and path with valid tokens, so a
            // redirect that was followed would show in its request list.
            elsewhere.route(c.method, c.path, FakeReply::json(token_answer()));
            const Settings settings = fakes.settings();
            const auto keys = fixed_key_stores();
            ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
            FakeServer& redirecting = fakes.*c.server;
            // A 307 obliges the client to repeat the method and the body, so following it would
            // hand over the code or token in a POST. The GET for the profile uses 302.
            const int status = form == Form::not_modified ? 304 : c.method == "GET" ? 302 : 307;
            FakeReply redirect = FakeReply::redirect(elsewhere.url(c.path), status);
            // Adds a second Location that stays on the same server. The refusal is expected all
            // the same, so a harmless second header must not hide the foreign first one.
            if (form == Form::foreign_first) redirect.headers.emplace_back("Location", c.path);
            redirecting.route(c.method, c.path, redirect);

            std::string answer;
            if (c.command == "begin") {
                const auto begun = begin_device_code(settings);
                answer = begun ? json::to_json_compact(*begun) : "rejected: " + begun.error();
            } else {
                const auto status_answer = c.command == "poll" ? poll_device_code(settings, keys, kDeviceCode)
                                                               : refresh_account(settings, keys);
                answer = status_answer ? json::to_json_compact(*status_answer) : "rejected: " + status_answer.error();
            }
            // The game services are called as "localhost", while url() may name the same server
            // differently, so the expected text takes the address from the settings.
            const std::string base = &redirecting == &fakes.services ? settings.mcServicesBase : redirecting.url();
            // The address in the text is the one that was asked, not the one the redirect names.
            // For a status answer the closing quote and brace of the JSON are added.
            EXPECT_EQ(answer, c.text + "redirect to another origin refused for url (" + base + c.path + ")" +
                                  (c.text.starts_with("{") ? "\"}" : ""))
                << c.step << " " << status;
            EXPECT_EQ(elsewhere.requests().size(), 0u) << c.step << ": the other origin received a request";
            // The account linked earlier must still load after the failed attempt.
            EXPECT_EQ(load_account_cache(settings, keys)->name, linked_profile().name) << c.step;
        }
    }

    // A redirect within the service's own origin is followed.
    AuthServices fakes;
    // The counterpart to the refusals: a Location without a host stays on the same server. With
    // 307 the POST arrives there with its body, which the last check reads back.
    fakes.identity.route("POST", kTokenPath, FakeReply::redirect("/moved/token", 307));
    fakes.identity.route("POST", "/moved/token", FakeReply::json(token_answer()));
    const auto moved = poll_device_code(fakes.settings(), fixed_key_stores(), kDeviceCode);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_NE(std::get_if<PollStatusWithProfile>(&moved->value), nullptr) << json::to_json_compact(*moved);
    EXPECT_THAT(fakes.identity.requests().back().body, HasSubstr("device_code=devc-Ua71"));
}

TEST_F(DeviceCode, AnAccountThatCannotBeSavedIsNotReportedAsLinked) {
    struct Case {
        std::string label;
        std::string plant;  // "file" or "folder", at `planted` inside the test's root
        std::string planted;
        std::string data;  // the data folder, inside the root
        std::string cause;  // how the text goes on after "could not be saved: "
    };
    // In the first case a plain file stands where a parent folder is needed, so the data folder
    // cannot be created. In the second the cache file's own name is taken by a folder that is not
    // empty, so the folder exists but the file cannot be written.
    const std::vector<Case> cases = {
        {"a file where the data folder goes", "file", "occupied", "occupied/data", "mkdir auth cache: "},
        {"a folder where the file goes", "folder", "data/mc-auth.json/inside", "data", "write auth cache: "},
    };
    for (const auto& c : cases) {
        TempDir root;
        if (c.plant == "file") write_file(root.path() / c.planted, "x");
        else std::filesystem::create_directories(root.path() / c.planted);
        // Just the data folder moves. The services keep their default routes, so the whole sign-in
        // succeeds and saving is the one step that can fail.
        settings.dataDir = (root.path() / c.data).string();
        const auto polled = poll_device_code(settings, keys, kDeviceCode);
        ASSERT_TRUE(polled.has_value()) << polled.error();
        const auto* failed = std::get_if<PollStatusWithError>(&polled->value);
        ASSERT_NE(failed, nullptr) << c.label << ": " << json::to_json_compact(*polled);
        EXPECT_EQ(failed->status, "error");
        EXPECT_THAT(failed->error, StartsWith("The account could not be saved: " + c.cause)) << c.label;
        // What was planted must read as no account at all, so a failed save leaves nothing behind
        // that a later load would take for a link.
        EXPECT_EQ(load_account_cache(settings, keys), std::nullopt) << c.label;
    }
}

}  // namespace
}  // namespace tarnwick::auth
