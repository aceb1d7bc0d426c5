#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/account_cache.hpp"
#include "auth/auth_services.hpp"
#include "auth/sign_in_chain.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/launch_player.hpp"
#include "launch_fixture.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace tarnwick::testing;

constexpr const char* kCachedGameToken = "mcat-cached-Wy25";
constexpr const char* kCachedRefreshToken = "msrt-cached-Ko84";

// Launches that ask for the linked account, with the sign-in services faked beside the game's.
struct LinkedAccountLaunch : LaunchPipeline {
    AuthServices auth;

    LinkedAccountLaunch() { auth.point_at(settings); }

    // Keeps an account whose game token expires `expires_in` seconds from now.
    void link_account(std::int64_t expires_in) {
        auth::McProfile account;
        account.id = "7c1d4e2fa9b0";
        account.name = "Cachie";
        account.accessToken = kCachedGameToken;
        account.accessTokenExpiresAt = auth::unix_now_secs() + expires_in;
        account.refreshToken = kCachedRefreshToken;
        account.linkedAt = 1700000000;
        ASSERT_TRUE(auth::save_account_cache(settings, account, auth::account_key_stores(settings)).has_value());
    }
    std::string cache_file() const { return read_file(auth::account_cache_path(settings)); }
    std::optional<auth::McProfile> cached() const {
        return auth::load_account_cache(settings, auth::account_key_stores(settings));
    }

    LaunchOptions linked(const std::string& session, const std::filesystem::path& instance) const {
        auto launch = options(session, instance);
        launch.username = "Steve";
        launch.useLinkedAccount = true;
        return launch;
    }
    // What the game was given, one argument a line (the test game writes them down).
    static std::string game_arguments(const std::filesystem::path& instance) {
        return read_file(instance / "args.txt");
    }

    // No secret of the account, the cache or the fakes reaches a console line, an event or a text.
    static std::vector<std::string> secrets() {
        std::vector<std::string> secrets = all_fake_secrets();
        secrets.insert(secrets.end(), {kCachedGameToken, kCachedRefreshToken});
        return secrets;
    }
    void expect_no_secret_in_events() const {
        for (const auto& secret : secrets()) {
            for (const auto& event : recorder.events()) EXPECT_THAT(event.payload, Not(HasSubstr(secret)));
        }
    }
    void expect_no_secret_in(const Result<LaunchResult>& result) const {
        expect_no_secret_in_events();
        for (const auto& secret : secrets()) {
            if (result) {
                EXPECT_THAT(result->command, Not(HasSubstr(secret)));
                EXPECT_THAT(result->offlineReason.value_or(""), Not(HasSubstr(secret)));
            } else {
                EXPECT_THAT(result.error(), Not(HasSubstr(secret)));
            }
        }
    }
};

TEST_F(LinkedAccountLaunch, AFreshAccountPlaysWithItsIdNameAndTokenWithoutARenewal) {
    link_account(3600);
    const auto before = cache_file();
    const auto instance = services.make_instance("Online", R"({"minecraft":"1.20.1"})", "0");

    auto result = launch(linked("online", instance));
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("online");

    EXPECT_EQ(game_arguments(instance),
              fmt::format("--username\nCachie\n--uuid\n7c1d4e2fa9b0\n--version\n1.20.1\n--gameDir\n{}\n"
                          "--accessToken\n{}\n--userType\nmsa\n",
                          std::filesystem::canonical(instance).string(), kCachedGameToken));
    EXPECT_THAT(result->command, HasSubstr("--username Cachie --uuid 7c1d4e2fa9b0"));
    EXPECT_THAT(result->command, HasSubstr("--accessToken *** --userType msa"));
    EXPECT_FALSE(result->offlineReason);
    EXPECT_EQ(json::to_json_compact(*result).find("offlineReason"), std::string::npos);
    EXPECT_THAT(recorder.lines("online", "system"), Contains("Player: Cachie"));
    EXPECT_THAT(recorder.lines("online", "system"), Not(Contains("Player: Steve")));
    EXPECT_THAT(recorder.lines("online", "stdout"), Contains("arg=***"));
    EXPECT_EQ(auth.identity.hits(kTokenPath), 0u);
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in(result);
}

TEST_F(LinkedAccountLaunch, AnExpiredOrExpiringTokenIsRenewedFirstAndTheRenewedAccountKept) {
    for (const std::int64_t expires_in : {std::int64_t{-60}, std::int64_t{120}, kRenewalMarginSecs - 1}) {
        SCOPED_TRACE(expires_in);
        link_account(expires_in);
        const auto hits = auth.identity.hits(kTokenPath);
        const std::string session = fmt::format("renew.{}", expires_in);
        const auto instance = services.make_instance(session, R"({"minecraft":"1.20.1"})", "0");

        auto result = launch(linked(session, instance));
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(session);

        EXPECT_EQ(auth.identity.hits(kTokenPath), hits + 1);
        const auto sent = auth.identity.requests().back().body;
        EXPECT_THAT(sent, HasSubstr("grant_type=refresh_token"));
        EXPECT_THAT(sent, HasSubstr(std::string("refresh_token=") + kCachedRefreshToken));
        // The renewed account is the game's and the cache's: its name, id and token.
        const auto arguments = game_arguments(instance);
        EXPECT_THAT(arguments, HasSubstr("--username\nTarnie\n--uuid\n0f3e9c2a\n"));
        EXPECT_THAT(arguments, HasSubstr(std::string("--accessToken\n") + kGameAccessToken + "\n--userType\nmsa"));
        const auto kept = cached();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->accessToken, kGameAccessToken);
        EXPECT_EQ(kept->name, "Tarnie");
        EXPECT_FALSE(result->offlineReason);
        const auto lines = recorder.lines(session, "system");
        const auto renewing = std::find(lines.begin(), lines.end(), std::string(kRenewingSignInLine));
        ASSERT_NE(renewing, lines.end());
        EXPECT_THAT(std::vector<std::string>(renewing + 1, lines.end()), Contains("Player: Tarnie"));
        expect_no_secret_in(result);
    }
}

TEST_F(LinkedAccountLaunch, AnAccountThatCannotBeUsedStartsOfflineAndSaysWhy) {
    struct Case {
        const char* name;
        bool linked;
        std::function<void(LinkedAccountLaunch&)> arrange;
        const char* reason_start;
    };
    const std::vector<Case> cases = {
        {"no account", false, [](LinkedAccountLaunch&) {}, "No linked Microsoft account was found."},
        {"refused", true,
         [](LinkedAccountLaunch& test) {
             test.auth.identity.route(
                 "POST", kTokenPath,
                 FakeReply::json(std::string(R"({"error":"invalid_grant","error_description":"bad )") +
                                     kCachedRefreshToken + R"("})",
                                 400));
         },
         "The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: "},
        {"chain fails", true,
         [](LinkedAccountLaunch& test) {
             test.auth.identity.route("POST", kTokenPath, FakeReply::json(token_answer()));
             test.auth.serve_profile(R"({"error":"NOT_FOUND"})", 404);
         },
         "The Minecraft sign-in could not be renewed: This Microsoft account does not own Minecraft"},
        {"unreachable", true, [](LinkedAccountLaunch& test) { test.settings.msIdentityBase = "http://127.0.0.1:1"; },
         "The Minecraft sign-in could not be renewed: refresh request: error sending request for url "
         "(http://127.0.0.1:1/consumers/oauth2/v2.0/token)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(auth::account_cache_path(settings));
        if (c.linked) link_account(-60);
        const auto before = c.linked ? cache_file() : "";
        const auto saved_settings = settings;
        c.arrange(*this);
        const std::string session = std::string("offline.") + c.name;
        const auto instance = services.make_instance(session, R"({"minecraft":"1.20.1"})", "0");

        const auto started = std::chrono::steady_clock::now();
        auto result = launch(linked(session, instance));
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(session);
        settings = saved_settings;

        ASSERT_TRUE(result->offlineReason);
        EXPECT_THAT(*result->offlineReason, StartsWith(c.reason_start));
        EXPECT_THAT(json::to_json_compact(*result), HasSubstr(R"("offlineReason":)"));
        EXPECT_THAT(recorder.lines(session, "system"),
                    Contains("Starting the game offline. " + *result->offlineReason));
        EXPECT_THAT(recorder.lines(session, "system"), Contains("Player: Steve"));
        // Offline as a launch without the account: the options' name, the zero id, "0", legacy.
        EXPECT_THAT(game_arguments(instance),
                    HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
        EXPECT_THAT(game_arguments(instance), HasSubstr("--accessToken\n0\n--userType\nlegacy\n"));
        if (c.linked) {
            EXPECT_EQ(cache_file(), before);
        }
        // Well inside the sign-in client's 30 s limit: nothing waited for an answer.
        EXPECT_LT(took, std::chrono::seconds(25));
        expect_no_secret_in(result);
    }
}

TEST_F(LinkedAccountLaunch, ALaunchWithoutTheKeyIgnoresTheLinkedAccount) {
    link_account(-60);
    const auto instance = services.make_instance("Plain", R"({"minecraft":"1.20.1"})", "0");
    auto launch_options = linked("plain", instance);
    launch_options.useLinkedAccount = false;

    auto result = launch(launch_options);
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("plain");
    EXPECT_EQ(auth.identity.hits(kTokenPath), 0u);
    EXPECT_FALSE(result->offlineReason);
    EXPECT_THAT(game_arguments(instance), HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
    EXPECT_THAT(recorder.lines("plain", "system"), Not(Contains(StartsWith("Starting the game offline."))));
}

TEST_F(LinkedAccountLaunch, AStopDuringTheRenewalStopsTheLaunch) {
    link_account(-60);
    const auto before = cache_file();
    const auto instance = services.make_instance("Renewing", R"({"minecraft":"1.20.1"})", "wait");

    // The token endpoint holds its answer; only a renewal that ends its request answers in time.
    expect_a_stop_to_end_the_held_request(auth.identity, "POST", kTokenPath, FakeReply::json(token_answer()),
                                          linked("renewing", instance));
    EXPECT_THAT(recorder.lines("renewing", "system"), Not(Contains(StartsWith("Starting the game offline."))));
    EXPECT_THAT(recorder.lines("renewing", "system"), Not(Contains(StartsWith("Ensuring Minecraft"))));
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in_events();
}

}  // namespace
}  // namespace tarnwick::launch
