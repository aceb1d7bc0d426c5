/*
 * Drives account renewal against fake sign-in services and checks both the answer and what is left
 * in the account cache. The fixture first saves an account with a known refresh token; a test then
 * routes the token endpoint's reply, runs a renewal and compares the cache with what it was
 * before. A route has to be in place before the renewal starts, because the request goes out at
 * once. Where a renewal must overlap with an unlink, a new link or a held lock, it runs on a
 * second thread and the test holds a gate or a lock against it.
 */
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/token_refresh.hpp"
#include "auth_services.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::StartsWith;

// Expected request bodies below spell this value out again, so a change here has to be made there
// too.
constexpr const char* kOldRefreshToken = "old-refresh-Kp20";

class TokenRefresh : public ::testing::Test {
protected:
    AuthServices fakes;
    // Made from `fakes`, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    Settings settings = fakes.settings();
    platform::KeyStores keys = fixed_key_stores();

    // Runs before each test body, so a test that needs no account, or another token, has to remove
    // the file or link again itself.
    TokenRefresh() { link(kOldRefreshToken); }

    // Stores an account whose values differ from those a renewal brings, so an old cache can be
    // told from a renewed one. With nullopt the account has no refresh token at all, which is a
    // different case from an empty one.
    void link(std::optional<std::string> refresh_token) {
        const McProfile old{
            "old-id", "OldName", "http://skins.test/old.png", "old-game-token", 50, std::move(refresh_token), 1};
        ASSERT_EQ(save_account_cache(settings, old, keys), Result<void>());
    }
    // The raw stored bytes. Two reads compared show that the file itself was left alone, where
    // loading it would compare only the account.
    std::string cache_file() const { return read_file(account_cache_path(settings)); }
    // Folds both kinds of outcome into one string: a status as compact JSON, or the error text
    // behind "rejected: ". A failed chain or a failed save comes back as a status that says
    // "error", not as a rejection, so the prefix tells the two apart.
    std::string refresh() {
        auto status = refresh_account(settings, keys);
        return status ? json::to_json_compact(*status) : "rejected: " + status.error();
    }
};

TEST_F(TokenRefresh, RenewsTheAccountFromItsRefreshToken) {
    // Taken before the renewal, so that linkedAt has a lower bound without a fixed clock.
    const auto before = unix_now_secs();
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer("fresh-access", "fresh-refresh")));
    const auto answer = refresh_account(settings, keys);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto* ok = std::get_if<PollStatusWithProfile>(&answer->value);
    ASSERT_NE(ok, nullptr) << json::to_json_compact(*answer);
    EXPECT_EQ(ok->status, "ok");
    EXPECT_EQ(ok->profile.name, "Tarnie");
    EXPECT_GE(ok->profile.linkedAt, before);
    const auto kept = load_account_cache(settings, keys);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->refreshToken, "fresh-refresh");

    // A single request shows that the old token was redeemed once. The whole body is compared,
    // which also fixes the order of its fields and the plus sign for the space in the scope.
    const auto requests = fakes.identity.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kTokenPath);
    EXPECT_EQ(requests[0].body,
              "grant_type=refresh_token&client_id=00aa11bb22cc33dd&refresh_token=old-refresh-Kp20"
              "&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The access token from the first answer has to be the one handed to the next service in the
    // chain.
    EXPECT_THAT(fakes.xbl.requests().at(0).body, ::testing::HasSubstr("d=fresh-access"));
    EXPECT_EQ(json::to_json_compact(account_answer(*kept)), json::to_json_compact(ok->profile));
}

TEST_F(TokenRefresh, WithoutARefreshTokenNothingIsAsked) {
    // A missing file and an account stored without a token give different errors, and both have to
    // be found before the identity service is asked, which the zero count checks.
    std::filesystem::remove(account_cache_path(settings));
    EXPECT_EQ(refresh(), "rejected: no cached account");
    link(std::nullopt);
    EXPECT_EQ(refresh(), "rejected: no refresh token in cache");
    EXPECT_EQ(fakes.identity.requests().size(), 0u);

    // An empty one is still a token: the identity platform decides.
    link("");
    fakes.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("invalid_grant"), 400));
    EXPECT_THAT(refresh(), StartsWith("rejected: refresh http 400 Bad Request: "));
    // The value is empty and the next field follows directly, so the empty token was sent as it is
    // and the field was not dropped.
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
    // A status outside 2xx is quoted with its body, while a 2xx answer that cannot be used is
    // reported without any of its text. The last row holds both tokens but no expires_in, so it is
    // refused, and neither value may show up in the answer.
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
    // Routing the same path again replaces the earlier reply, so all rows can share one server.
    for (const auto& c : cases) {
        fakes.identity.route("POST", kTokenPath, FakeReply::json(c.body, c.status));
        EXPECT_EQ(refresh(), c.answer);
        EXPECT_EQ(cache_file(), linked);
    }
    // The chain fails after the token came: its sentence is the answer, the old account stays.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer(), 299));
    // 299 still counts as success for the token, where 300 above did not, so the failure here
    // comes from the profile request.
    fakes.serve_profile("", 404);
    EXPECT_EQ(refresh(), R"({"status":"error","error":"This Microsoft account does not own Minecraft Java Edition."})");
    EXPECT_EQ(cache_file(), linked);

    // No connection is expected on this port, so sending itself fails and there is no status to
    // quote, only the full url built from the base.
    settings.msIdentityBase = "http://127.0.0.1:1";
    EXPECT_EQ(
        refresh(),
        "rejected: refresh request: error sending request for url (http://127.0.0.1:1/consumers/oauth2/v2.0/token)");
}

TEST_F(TokenRefresh, ARenewalThatCannotBeSavedIsAnErrorAndTheOldAccountStays) {
    const std::string linked = cache_file();
    // The key opens what is there but no new seal can be made.
    const auto key = fixed_key_stores().front();
    // Keeps the working `find`, so the cached token can still be read and sent. Only making a key
    // fails, and the save is the step that runs into it.
    const platform::KeyStores read_only{
        {"read only", key.find, []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer("fresh-access", "fresh-refresh")));
    const auto answer = refresh_account(settings, read_only);
    // The outer result still holds a value: the renewal went through, and the failed save is told
    // by the error status inside.
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto* failed = std::get_if<PollStatusWithError>(&answer->value);
    ASSERT_NE(failed, nullptr) << json::to_json_compact(*answer);
    EXPECT_EQ(failed->status, "error");
    // Each layer puts its own prefix in front, from the sentence for the user down to the reason
    // the key store gave.
    EXPECT_THAT(failed->error, StartsWith("The account could not be saved: write auth cache: protect secret: "));
    EXPECT_THAT(failed->error, ::testing::HasSubstr("store is locked"));
    EXPECT_EQ(cache_file(), linked);
}

// An account that cannot be opened counts as no account, so the error is the same as for a missing
// file.
TEST_F(TokenRefresh, ASealThatDoesNotOpenIsNeverSentAsTheRefreshToken) {
    // The cached account was sealed under a key this user no longer has.
    EXPECT_EQ(refresh_account(settings, fixed_key_stores(9)).error(), "no cached account");
    EXPECT_EQ(fakes.identity.requests().size(), 0u);
}

TEST_F(TokenRefresh, AnAnswerWithoutANewRefreshTokenKeepsTheOldOne) {
    // Complete except for the refresh token: expires_in is there, so the answer is accepted.
    fakes.identity.route(
        "POST", kTokenPath,
        FakeReply::json(fmt::format(R"({{"access_token":"{}","expires_in":3600}})", kMicrosoftAccessToken)));
    EXPECT_THAT(refresh(), StartsWith(R"({"status":"ok")"));
    // The renewal has to carry the old token into the account it saves, or the next one would have
    // nothing to send.
    const auto cached = load_account_cache(settings, keys);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->refreshToken, kOldRefreshToken);
    // The next renewal sends the kept token again.
    EXPECT_THAT(refresh(), StartsWith(R"({"status":"ok")"));
    ASSERT_EQ(fakes.identity.requests().size(), 2u);
    // The trailing ampersand pins the end of the value, so a longer token that starts the same
    // would not match.
    EXPECT_THAT(fakes.identity.requests().at(1).body, ::testing::HasSubstr("&refresh_token=old-refresh-Kp20&"));
}

// An unlink, or another account linked, while a refresh waits on the identity platform: the
// refresh stores nothing, and neither waits for the other.
TEST_F(TokenRefresh, ARefreshStoresItsAccountOnlyOverTheOneItRenewed) {
    // Differs from both the linked and the renewed account, so the comparison at the end tells
    // which one was stored.
    const McProfile newer{"new-id", "NewName", std::nullopt, "new-game-token", 4000000000, "new-refresh", 2};
    struct Case {
        const char* name;
        std::function<Result<void>()> act;
    };
    const std::vector<Case> cases = {
        {"unlink", [&] { return clear_account(settings); }},
        {"new link", [&] { return save_account_cache(settings, newer, keys); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a linked account again, because the round before removed or replaced
        // it.
        link(kOldRefreshToken);
        const auto gate = std::make_shared<FakeGate>();
        FakeReply reply = FakeReply::json(token_answer("fresh-access", "fresh-refresh"));
        reply.gate = gate;
        fakes.identity.route("POST", kTokenPath, reply);
        // The count goes on over the rounds, so the wait below compares with this value and not
        // with zero.
        const auto seen = fakes.identity.hits(kTokenPath);
        auto answer = std::async(std::launch::async, [&] { return refresh(); });
        // Declared after `answer` and so destroyed before it: the gate opens before the future's
        // destructor waits for its thread, which could otherwise wait forever when the test leaves
        // early.
        const OpenGateAtEnd open_at_end{gate};
        while (fakes.identity.hits(kTokenPath) == seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));

        // The token request has arrived and its reply is held, so the action falls between the
        // renewal's request and its store. If it had to wait for the renewal it could not be
        // ready, since the gate is still closed.
        auto acted = std::async(std::launch::async, c.act);
        ASSERT_EQ(acted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(acted.get().has_value());
        gate->open();
        EXPECT_EQ(answer.get(), fmt::format(R"({{"status":"error","error":"{}"}})", kRenewalOverruled));
        // After an unlink the file must not come back, and after a new link the newer account must
        // be there unchanged.
        if (std::string(c.name) == "unlink") {
            EXPECT_FALSE(std::filesystem::exists(account_cache_path(settings)));
        } else {
            EXPECT_EQ(json::to_json_compact(load_account_cache(settings, keys)), json::to_json_compact(newer));
        }
    }
}

// A command renewal has the launch's bound: over the wait for another renewal and its requests,
// and a short one over the wait to store. Each answers an error status that says what happened.
TEST_F(TokenRefresh, ARefreshIsBoundedOverItsWaitsAndItsRequests) {
    const std::string linked = cache_file();
    // Small enough to run out quickly, and far below the twenty seconds that answer_of waits.
    const RefreshBounds bounds{std::chrono::seconds(1), std::chrono::milliseconds(300)};
    // Runs a renewal on another thread and gives up on it after twenty seconds. `let_go` must
    // release what the renewal hangs on, because the future's destructor waits for the thread;
    // without it, a renewal that ignores its bounds would hang the test instead of failing it.
    const auto answer_of = [&](const std::function<void()>& let_go) {
        auto answer = std::async(std::launch::async, [&] {
            auto status = refresh_account(settings, keys, bounds);
            return status ? json::to_json_compact(*status) : "rejected: " + status.error();
        });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            let_go();
            return std::string("no answer in time");
        }
        return answer.get();
    };
    // Goes through the same serialiser as the answer, so a difference can only lie in the status
    // or its text.
    const auto error_status = [](const std::string& text) {
        return json::to_json_compact(AuthPollStatus::error(text));
    };

    // The token endpoint does not answer.
    const auto gate = std::make_shared<FakeGate>();
    const OpenGateAtEnd open_at_end{gate};
    FakeReply held = FakeReply::json(token_answer("fresh-access", "fresh-refresh"));
    held.gate = gate;
    fakes.identity.route("POST", kTokenPath, held);
    EXPECT_EQ(answer_of([&] { gate->open(); }), error_status(std::string(kRenewalTimedOut)));
    EXPECT_EQ(cache_file(), linked);
    gate->open();

    // Another renewal does not end: nothing is asked of any service.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer("fresh-access", "fresh-refresh")));
    // The step before has already reached the endpoint, so zero would be the wrong value to
    // compare with.
    const auto requests = fakes.identity.hits(kTokenPath);
    // Holding this lock plays the part of another renewal. Assigning a failure to the result
    // destroys the lock inside and so releases it.
    auto renewing = lock_account_renewal(settings);
    ASSERT_TRUE(renewing.has_value()) << renewing.error();
    EXPECT_EQ(answer_of([&] { renewing = fail("let go"); }), error_status(renewal_wait_timed_out_text(settings)));
    EXPECT_EQ(renewal_wait_timed_out_text(settings),
              "The Minecraft sign-in could not be renewed: another renewal of the account did not finish in time; "
              "another launcher process holds the account's lock (" +
                  account_renewal_lock_path(settings).string() + ").");
    EXPECT_EQ(fakes.identity.hits(kTokenPath), requests);
    // Has to be released first, or the next renewal would stop at this lock and not get as far as
    // the one on the cache.
    renewing = fail("let go");

    // The cache's lock is held past the store's bound: the renewal is not reported as kept.
    auto writing = platform::FileLock::acquire(account_cache_lock_path(settings));
    ASSERT_TRUE(writing.has_value()) << writing.error();
    // The requests run through here and only the store waits, for 300 ms. Its text is made from
    // the path of the lock it could not get.
    EXPECT_EQ(
        answer_of([&] { writing = fail("let go"); }),
        error_status("The account could not be saved: " + account_lock_held_text(account_cache_lock_path(settings))));
    EXPECT_EQ(cache_file(), linked);
}

TEST_F(TokenRefresh, OnlyARefusalOfTheGrantItselfAsksForANewLink) {
    struct Case {
        int status;
        std::string body;
        bool grant_refused;
    };
    // Status and code count together: invalid_grant under 400 is a refusal of the grant, under 503
    // it is not.
    const std::vector<Case> cases = {
        {400, oauth_error("invalid_grant"), true},
        {400, oauth_error("interaction_required"), true},
        {400, oauth_error("consent_required"), true},
        // The launcher's own registration, the service's state, or no OAuth answer at all: a new
        // link would not help.
        {400, oauth_error("invalid_client"), false},
        {401, oauth_error("unauthorized_client"), false},
        {400, oauth_error("temporarily_unavailable"), false},
        {503, oauth_error("invalid_grant"), false},
        {400, "<html>invalid_grant</html>", false},
        // Only the code decides: not the description, however it is written, nor a byte order mark.
        {400, R"({"error":"invalid_grant","error_description":42})", true},
        {400, R"({"error":"invalid_grant","error_description":["AADSTS70008","expired"]})", true},
        {400, "\xEF\xBB\xBF" + oauth_error("invalid_grant"), true},
        {400, R"({"error":42,"error_description":"invalid_grant"})", false},
    };
    // renew_account is handed the account to renew, so one load serves all the rounds below.
    const auto cached = load_account_cache(settings, keys);
    ASSERT_TRUE(cached);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        fakes.identity.route("POST", kTokenPath, FakeReply::json(c.body, c.status));
        const auto renewal = renew_account(settings, keys, *cached);
        // Each row ends as `rejected`; only grant_refused tells whether a new link would help.
        EXPECT_EQ(renewal.end, Renewal::End::rejected);
        EXPECT_EQ(renewal.grant_refused, c.grant_refused);
        EXPECT_THAT(renewal.text, StartsWith(fmt::format("refresh http {} ", c.status)));
        EXPECT_FALSE(renewal.account);
    }
    // A refused chain is no refusal of the grant.
    fakes.identity.route("POST", kTokenPath, FakeReply::json(token_answer()));
    fakes.serve_profile("", 404);
    // The token was accepted this time, so the end is `failed` and not `rejected`.
    const auto chain = renew_account(settings, keys, *cached);
    EXPECT_EQ(chain.end, Renewal::End::failed);
    EXPECT_FALSE(chain.grant_refused);
}

}  // namespace
}  // namespace tarnwick::auth
