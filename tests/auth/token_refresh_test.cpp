#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/token_refresh.hpp"
#include "auth_services.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::StartsWith;

constexpr const char* kOldRefreshToken = "old-refresh-Kp20";

class TokenRefresh : public ::testing::Test {
protected:
    AuthServices fakes;
    Settings settings = fakes.settings();
    platform::KeyStores keys = fixed_key_stores();

    TokenRefresh() { link(kOldRefreshToken); }

    void link(std::optional<std::string> refresh_token) {
        const McProfile old{
            "old-id", "OldName", "http://skins.test/old.png", "old-game-token", 50, std::move(refresh_token), 1};
        ASSERT_EQ(save_account_cache(settings, old, keys), Result<void>());
    }
    std::string cache_file() const { return read_file(account_cache_path(settings)); }
    std::string refresh() {
        auto status = refresh_account(settings, keys);
        return status ? json::to_json_compact(*status) : "rejected: " + status.error();
    }
};

TEST_F(TokenRefresh, RenewsTheAccountFromItsRefreshToken) {
    const auto before = unix_now_secs();
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer("fresh-access", "fresh-refresh")));
    const auto answer = refresh_account(settings, keys);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto* ok = std::get_if<PollStatusWithProfile>(&answer->value);
    ASSERT_NE(ok, nullptr) << json::to_json_compact(*answer);
    EXPECT_EQ(ok->status, "ok");
    EXPECT_EQ(ok->profile.name, "Tarnie");
    EXPECT_EQ(ok->profile.refreshToken, "fresh-refresh");
    EXPECT_GE(ok->profile.linkedAt, before);

    const auto requests = fakes.identity.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kTokenPath);
    EXPECT_EQ(requests[0].body,
              "grant_type=refresh_token&client_id=00aa11bb22cc33dd&refresh_token=old-refresh-Kp20"
              "&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_THAT(fakes.xbl.requests().at(0).body, ::testing::HasSubstr("d=fresh-access"));
    EXPECT_EQ(json::to_json_compact(load_account_cache(settings, keys)), json::to_json_compact(ok->profile));
}

TEST_F(TokenRefresh, WithoutARefreshTokenNothingIsAsked) {
    std::filesystem::remove(account_cache_path(settings));
    EXPECT_EQ(refresh(), "rejected: no cached account");
    link(std::nullopt);
    EXPECT_EQ(refresh(), "rejected: no refresh token in cache");
    EXPECT_EQ(fakes.identity.requests().size(), 0u);

    // An empty one is still a token: the identity platform decides.
    link("");
    fakes.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("invalid_grant"), 400));
    EXPECT_THAT(refresh(), StartsWith("rejected: refresh http 400 Bad Request: "));
    EXPECT_THAT(fakes.identity.requests().at(0).body, ::testing::HasSubstr("&refresh_token=&"));
}

TEST_F(TokenRefresh, ARefusedOrUnreadableRenewalLeavesTheOldAccount) {
    const std::string linked = cache_file();
    const std::string html = "<html>maintenance</html>";
    struct Case {
        int status;
        std::string body;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {400, oauth_error("invalid_grant"), "rejected: refresh http 400 Bad Request: " + oauth_error("invalid_grant")},
        {400, oauth_error("authorization_pending"),
         "rejected: refresh http 400 Bad Request: " + oauth_error("authorization_pending")},
        // A token in the answer is masked too: no text carries one.
        {300, token_answer(), "rejected: refresh http 300 Multiple Choices: " + token_answer("***", "***")},
        {200, html, "rejected: bad refresh body: error decoding response body"},
        {200, R"({"access_token":"SECRET","refresh_token":"SECRET"})",
         "rejected: bad refresh body: error decoding response body"},
    };
    for (const auto& c : cases) {
        fakes.identity.route("POST", kTokenPath, FakeReply::json(c.body, c.status));
        EXPECT_EQ(refresh(), c.answer);
        EXPECT_EQ(cache_file(), linked);
    }
    // The chain fails after the token came: its sentence is the answer, the old account stays.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer(), 299));
    fakes.serve_profile("", 404);
    EXPECT_EQ(refresh(), R"({"status":"error","error":"This Microsoft account does not own Minecraft Java Edition."})");
    EXPECT_EQ(cache_file(), linked);

    settings.msIdentityBase = "http://127.0.0.1:1";
    EXPECT_EQ(
        refresh(),
        "rejected: refresh request: error sending request for url (http://127.0.0.1:1/consumers/oauth2/v2.0/token)");
}

TEST_F(TokenRefresh, ARenewalThatCannotBeSavedIsAnErrorAndTheOldAccountStays) {
    const std::string linked = cache_file();
    // The key opens what is there but no new seal can be made.
    const auto key = fixed_key_stores().front();
    const platform::KeyStores read_only{
        {"read only", key.find, []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer("fresh-access", "fresh-refresh")));
    const auto answer = refresh_account(settings, read_only);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto* failed = std::get_if<PollStatusWithError>(&answer->value);
    ASSERT_NE(failed, nullptr) << json::to_json_compact(*answer);
    EXPECT_EQ(failed->status, "error");
    EXPECT_THAT(failed->error, StartsWith("The account could not be saved: write auth cache: protect secret: "));
    EXPECT_THAT(failed->error, ::testing::HasSubstr("store is locked"));
    EXPECT_EQ(cache_file(), linked);
}

TEST_F(TokenRefresh, ASealThatDoesNotOpenIsNeverSentAsTheRefreshToken) {
    // The cached account was sealed under a key this user no longer has.
    EXPECT_EQ(refresh_account(settings, fixed_key_stores(9)).error(), "no cached account");
    EXPECT_EQ(fakes.identity.requests().size(), 0u);
}

TEST_F(TokenRefresh, AnAnswerWithoutANewRefreshTokenKeepsTheOldOne) {
    fakes.identity.route(
        "POST", kTokenPath,
        FakeReply::json(fmt::format(R"({{"access_token":"{}","expires_in":3600}})", kMicrosoftAccessToken)));
    EXPECT_THAT(refresh(), StartsWith(R"({"status":"ok")"));
    const auto cached = load_account_cache(settings, keys);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->refreshToken, kOldRefreshToken);
    // The next renewal sends the kept token again.
    EXPECT_THAT(refresh(), StartsWith(R"({"status":"ok")"));
    ASSERT_EQ(fakes.identity.requests().size(), 2u);
    EXPECT_THAT(fakes.identity.requests().at(1).body, ::testing::HasSubstr("&refresh_token=old-refresh-Kp20&"));
}

}  // namespace
}  // namespace tarnwick::auth
