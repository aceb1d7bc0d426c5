/*
 * Runs launches that ask for the linked account against faked sign-in services and checks who the
 * game is started as: the cached account, the account a renewal yields, one linked meanwhile, or
 * the offline name with a reason. The fixture writes a cache with a chosen token lifetime, and the
 * tests read the outcome from the launch result, the console events, the game's argument file and
 * the cache file. Tests that act during a renewal hold the token answer behind a gate, wait for
 * the request, act, then open the gate. Two tests call linked_account_player directly to hand it a
 * key store that cannot make keys.
 */
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/account_cache.hpp"
#include "auth/auth_services.hpp"
#include "auth/sign_in_chain.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/launch_player.hpp"
#include "launch_fixture.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace tarnwick::testing;

// Both values join the fakes' own in secrets(), so a leak of either into a command, reason, error
// or event fails the test that looks for it. A renewal request, in contrast, must carry the
// refresh token in its body.
constexpr const char* kCachedGameToken = "mcat-cached-Wy25";
constexpr const char* kCachedRefreshToken = "msrt-cached-Ko84";

// Launches that ask for the linked account, with the sign-in services faked beside the game's.
struct LinkedAccountLaunch : LaunchPipeline {
    AuthServices auth;

    // The settings are redirected before a test body runs, so a launch's token request lands at
    // auth.identity, where hits() counts it and requests() keeps its body.
    LinkedAccountLaunch() { auth.point_at(settings); }

    // Keeps an account whose game token expires `expires_in` seconds from now.
    void link_account(std::int64_t expires_in) {
        auth::McProfile account;
        account.id = "7c1d4e2fa9b0";
        account.name = "Cachie";
        account.accessToken = kCachedGameToken;
        // The expiry is absolute, counted from the clock at this call: -60 gives a token that ran
        // out a minute ago, 120 one that still has two minutes but is renewed all the same, 3600
        // one that is played as it is.
        account.accessTokenExpiresAt = auth::unix_now_secs() + expires_in;
        account.refreshToken = kCachedRefreshToken;
        account.linkedAt = 1700000000;
        // Sealed with the key stores of these settings, the same ones cached() opens the file
        // with. A failed assertion here returns from this helper alone, so the calling test goes
        // on with whatever cache it had before.
        ASSERT_TRUE(auth::save_account_cache(settings, account, auth::account_key_stores(settings)).has_value());
    }
    // Another account, with a fresh game token, as a link made meanwhile keeps it.
    static auth::McProfile newer_account() {
        auth::McProfile newer;
        newer.id = "5a6b7c8d";
        newer.name = "Newbie";
        newer.accessToken = "mcat-newer-Tq58";
        // An hour is the lifetime the first test plays without a renewal, so a launch that picks
        // this account up in the middle of another's renewal has no need to renew it in turn.
        newer.accessTokenExpiresAt = auth::unix_now_secs() + 3600;
        newer.refreshToken = "msrt-newer-Pa17";
        newer.linkedAt = auth::unix_now_secs();
        return newer;
    }
    // The raw contents, so comparing before and after catches a rewrite even when the account
    // inside would read the same. cached() opens the file and gives the account instead.
    std::string cache_file() const { return read_file(auth::account_cache_path(settings)); }
    std::optional<auth::McProfile> cached() const {
        return auth::load_account_cache(settings, auth::account_key_stores(settings));
    }

    // Holds the token endpoint's answer until the gate opens (at the latest when the test ends).
    std::shared_ptr<FakeGate> hold_token_answer() {
        // The gate is shared between the fake's reply and the caller. A request counts as a hit
        // while its answer is still held, and that is how wait_for_token_requests can tell that a
        // renewal is under way before the gate opens.
        auto gate = std::make_shared<FakeGate>();
        FakeReply reply = FakeReply::json(token_answer());
        reply.gate = gate;
        auth.identity.route("POST", kTokenPath, reply);
        return gate;
    }
    void wait_for_token_requests(std::size_t count) {
        // The count is the total since the fixture was made, so a test that loops passes the
        // number seen before its launch plus one. The loop gives up after 30 seconds, and the
        // assertion below it then reports the shortfall instead of letting the wait run on.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (auth.identity.hits(kTokenPath) < count && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(auth.identity.hits(kTokenPath), count);
    }
    // When a session's system line arrived.
    std::optional<std::chrono::steady_clock::time_point> line_time(const std::string& session,
                                                                   std::string_view line) const {
        // The first event with exactly this text for this session decides. An event without a
        // sessionId or line reads as empty text there and so matches no real session.
        for (const auto& event : recorder.events()) {
            if (event.name == "launch:line" && event.value.value("sessionId", "") == session &&
                event.value.value("line", "") == line) {
                return event.at;
            }
        }
        return std::nullopt;
    }
    // How long the launch took from announcing the renewal to saying it starts offline.
    std::chrono::steady_clock::duration renewal_to_offline(const std::string& session,
                                                           const std::string& offline_line) const {
        const auto renewing = line_time(session, kRenewingSignInLine);
        const auto offline = line_time(session, offline_line);
        // A missing line counts as an hour. The callers expect less than 3 or 5 seconds, so a
        // launch that never said one of the two lines fails the check instead of passing it.
        if (!renewing || !offline) return std::chrono::hours(1);
        return *offline - *renewing;
    }

    LaunchOptions linked(const std::string& session, const std::filesystem::path& instance) const {
        auto launch = options(session, instance);
        // Steve is the name to play offline under. It differs from the account names Cachie,
        // Tarnie and Newbie, so the name in the argument file tells which source the player came
        // from.
        launch.username = "Steve";
        launch.useLinkedAccount = true;
        return launch;
    }
    // What the game was given, one argument a line (the test game writes them down).
    static std::string game_arguments(const std::filesystem::path& instance) {
        // Read this only after wait_for_end, since the game itself writes the file while it runs.
        // An option and its value stand on neighbouring lines, as in "--username\nCachie\n".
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
            // The payload is searched as one text rather than field by field, so a token is found
            // wherever in the event it sits.
            for (const auto& event : recorder.events()) EXPECT_THAT(event.payload, Not(HasSubstr(secret)));
        }
    }
    void expect_no_secret_in(const Result<LaunchResult>& result) const {
        expect_no_secret_in_events();
        for (const auto& secret : secrets()) {
            // A result holds either a value or an error, and just the side that is there may be
            // read. An absent offline reason becomes an empty text, in which no token can be
            // found.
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
    // An hour lies beyond the renewal margin, so the account goes from the cache to the game
    // directly. The test proves this by a token endpoint with no hits and a cache file left as it
    // was.
    link_account(3600);
    const auto before = cache_file();
    const auto instance = services.make_instance("Online", R"({"minecraft":"1.20.1"})", "0");

    auto result = launch(linked("online", instance));
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("online");

    // The whole file is compared, so an argument added, dropped or moved fails here too. The game
    // folder is expected in its canonical form, with links resolved.
    EXPECT_EQ(game_arguments(instance),
              fmt::format("--username\nCachie\n--uuid\n7c1d4e2fa9b0\n--version\n1.20.1\n--gameDir\n{}\n"
                          "--accessToken\n{}\n--userType\nmsa\n",
                          std::filesystem::canonical(instance).string(), kCachedGameToken));
    EXPECT_THAT(result->command, HasSubstr("--username Cachie --uuid 7c1d4e2fa9b0"));
    // The game gets the real token, as the argument file above shows, while the command handed
    // back to the caller has it replaced by ***.
    EXPECT_THAT(result->command, HasSubstr("--accessToken *** --userType msa"));
    EXPECT_FALSE(result->offlineReason);
    // Without a reason the key must be missing from the JSON altogether, not present with a null
    // value.
    EXPECT_EQ(json::to_json_compact(*result).find("offlineReason"), std::string::npos);
    EXPECT_THAT(recorder.lines("online", "system"), Contains("Player: Cachie"));
    EXPECT_THAT(recorder.lines("online", "system"), Not(Contains("Player: Steve")));
    // The test game prints its arguments as well, so the token comes back through its output and
    // must be masked there too.
    EXPECT_THAT(recorder.lines("online", "stdout"), Contains("arg=***"));
    EXPECT_EQ(auth.identity.hits(kTokenPath), 0u);
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in(result);
}

TEST_F(LinkedAccountLaunch, AnExpiredOrExpiringTokenIsRenewedFirstAndTheRenewedAccountKept) {
    // The last value lies one second inside the renewal margin, the edge of the range that renews.
    // Time that passes between writing the cache and launching only shortens the lifetime, so a
    // slow run cannot push this case out of the margin.
    for (const std::int64_t expires_in : {std::int64_t{-60}, std::int64_t{120}, kRenewalMarginSecs - 1}) {
        SCOPED_TRACE(expires_in);
        // Each round writes the old account again, because the round before has replaced it in the
        // cache with the renewed one. The hit count also carries over, hence the comparison with
        // hits + 1.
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
        // The token is made of letters, digits and hyphens, which form encoding leaves as they
        // are, so the plain text can be searched for in the body.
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
        // Only the lines after the renewal was announced are searched. The renewal changes the
        // name from Cachie to Tarnie, so the player may be named only once it has ended.
        EXPECT_THAT(std::vector<std::string>(renewing + 1, lines.end()), Contains("Player: Tarnie"));
        expect_no_secret_in(result);
    }
}

TEST_F(LinkedAccountLaunch, AnAccountThatCannotBeUsedStartsOfflineAndSaysWhy) {
    // The service's error text repeats the refresh token on purpose. This text is passed on to the
    // console, so the secret check at the end of the round shows whether the token was masked on
    // the way.
    const std::string refusal = std::string(R"({"error":"invalid_grant","error_description":"bad )") +
                                kCachedRefreshToken + R"("})";
    struct Case {
        // One way for the account to be unusable. With linked false no cache file is written.
        // arrange changes the fakes or the settings just before the launch, and reason_start is
        // compared as a prefix, or as the whole reason when relink is set.
        const char* name;
        bool linked;
        std::function<void(LinkedAccountLaunch&)> arrange;
        std::string reason_start;
        // Only a refusal of the saved grant itself asks for a new link; the service's words then
        // go to the console alone.
        bool relink = false;
        std::string note_start = "";
    };
    const std::vector<Case> cases = {
        {"no account", false, [](LinkedAccountLaunch&) {}, "No linked Microsoft account was found."},
        {"grant refused", true,
         [&](LinkedAccountLaunch& test) {
             test.auth.identity.route("POST", kTokenPath, FakeReply::json(refusal, 400));
         },
         std::string(kSignInNoLongerAccepted), true,
         R"(The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: {"error":"invalid_grant",)"},
        {"client refused", true,
         [](LinkedAccountLaunch& test) {
             // The same status 400 as the refused grant, but with another error word. The status
             // alone must therefore not decide whether the player is asked to link again.
             test.auth.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("invalid_client"), 400));
         },
         "The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: "},
        {"service unavailable", true,
         [](LinkedAccountLaunch& test) {
             test.auth.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("temporarily_unavailable"), 503));
         },
         "The Minecraft sign-in could not be renewed: refresh http 503 Service Unavailable: "},
        {"chain fails", true,
         [](LinkedAccountLaunch& test) {
             // Routes set in one round stay for the next, since only the settings are put back.
             // The token endpoint still answers 503 from the case before, so it has to be made to
             // succeed again for the failure to come from the profile step.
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
        // Clears what the round before left, which for the first case means that there is no
        // account at all. The others then link one whose token has run out, so each of them has to
        // renew.
        std::filesystem::remove(auth::account_cache_path(settings));
        if (c.linked) link_account(-60);
        const auto before = c.linked ? cache_file() : "";
        // Copied before arrange runs, because the unreachable case points the identity address
        // elsewhere. The copy goes back as soon as the launch has ended, so the checks and the
        // next round work with the fakes again.
        const auto saved_settings = settings;
        c.arrange(*this);
        const std::string session = std::string("offline.") + c.name;
        const auto instance = services.make_instance(session, R"({"minecraft":"1.20.1"})", "0");

        auto result = launch(linked(session, instance));
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(session);
        settings = saved_settings;

        ASSERT_TRUE(result->offlineReason);
        if (c.relink) {
            EXPECT_EQ(*result->offlineReason, c.reason_start);
        } else {
            EXPECT_THAT(*result->offlineReason, StartsWith(c.reason_start));
        }
        // The flag is either true or absent. An optional holding false would not equal nullopt and
        // would fail here, and the JSON below must likewise lack the key.
        EXPECT_EQ(result->relinkRequired, c.relink ? std::optional(true) : std::nullopt);
        const auto answer = json::to_json_compact(*result);
        EXPECT_THAT(answer, HasSubstr(R"("offlineReason":)"));
        if (c.relink) {
            EXPECT_THAT(answer, HasSubstr(R"("relinkRequired":true)"));
        } else {
            EXPECT_THAT(answer, Not(HasSubstr("relinkRequired")));
        }
        const std::string offline_line = "Starting the game offline. " + *result->offlineReason;
        const auto lines = recorder.lines(session, "system");
        EXPECT_THAT(lines, Contains(offline_line));
        if (!c.note_start.empty()) {
            // Told before the offline line, the refresh token masked.
            const auto offline = std::find(lines.begin(), lines.end(), offline_line);
            // The note is the line directly before the offline line, so there must be a line to
            // step back to. Going back from the first element would leave the vector, and an empty
            // list is caught as well, since its end equals its beginning.
            ASSERT_NE(offline, lines.begin());
            EXPECT_THAT(*(offline - 1), StartsWith(c.note_start));
        }
        EXPECT_THAT(lines, Contains("Player: Steve"));
        // Offline as a launch without the account: the options' name, the zero id, "0", legacy.
        EXPECT_THAT(game_arguments(instance),
                    HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
        EXPECT_THAT(game_arguments(instance), HasSubstr("--accessToken\n0\n--userType\nlegacy\n"));
        if (c.linked) {
            EXPECT_EQ(cache_file(), before);
            // Every service here answers at once (the unreachable one refuses the connection): the
            // game starts offline within moments, far short of any request's own time limit.
            EXPECT_LT(renewal_to_offline(session, offline_line), std::chrono::seconds(3));
        }
        expect_no_secret_in(result);
    }
}

// An unlink, or another account linked, while a launch renews the account: what the player did
// last stays, and the launch plays as what is linked then.
TEST_F(LinkedAccountLaunch, AnUnlinkOrANewLinkMadeDuringTheRenewalWins) {
    // Made once for the whole test, because its expiry and link time are taken from the clock. The
    // checks compare the cache with the very values that were saved.
    const auth::McProfile newer = newer_account();
    struct Case {
        const char* name;
        std::function<Result<void>(LinkedAccountLaunch&)> act;
    };
    const std::vector<Case> cases = {
        {"unlink", [](LinkedAccountLaunch& test) { return auth::clear_account(test.settings); }},
        {"new link",
         [&](LinkedAccountLaunch& test) {
             return auth::save_account_cache(test.settings, newer, auth::account_key_stores(test.settings));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(auth::account_cache_path(settings));
        link_account(-60);
        // The gate has to be in place before the launch starts, or the renewal could finish before
        // the test acts. The hits are read before the launch as well, so that seen + 1 means this
        // round's request.
        const auto gate = hold_token_answer();
        const auto seen = auth.identity.hits(kTokenPath);
        const std::string session = std::string("overruled.") + c.name;
        const auto instance = services.make_instance(session, R"({"minecraft":"1.20.1"})", "0");
        auto answer = std::async(std::launch::async, [&] { return launch(linked(session, instance)); });
        // Declared after the future on purpose. Locals are destroyed in reverse order, so when an
        // assertion ends the test early the gate opens first, and the future's destructor, which
        // waits for the launch, finds it able to finish.
        const OpenGateAtEnd open_at_end{gate};
        wait_for_token_requests(seen + 1);

        // Made while the renewal waits on the service, and not held up by it.
        auto acted = std::async(std::launch::async, [&] { return c.act(*this); });
        // A renewal that kept the cache locked while it waits for the service would hold this
        // action up and fail the time limit. The gate still being closed below shows that the
        // action ended before the answer came.
        ASSERT_EQ(acted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(acted.get().has_value());
        EXPECT_FALSE(gate->is_open());
        gate->open();
        auto result = answer.get();
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(session);

        if (std::string(c.name) == "unlink") {
            // A renewal that stored its result without looking at the cache again would bring the
            // file back and so undo the unlink.
            EXPECT_FALSE(std::filesystem::exists(auth::account_cache_path(settings)));
            EXPECT_EQ(result->offlineReason, std::string(kUnlinkedDuringRenewal));
            EXPECT_THAT(game_arguments(instance),
                        HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
        } else {
            const auto kept = cached();
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->id, newer.id);
            EXPECT_EQ(kept->accessToken, newer.accessToken);
            EXPECT_EQ(kept->linkedAt, newer.linkedAt);
            EXPECT_FALSE(result->offlineReason);
            // The launch set out to renew Cachie, yet the game is given the account linked in the
            // meantime, with that account's own id.
            EXPECT_THAT(game_arguments(instance), HasSubstr("--username\nNewbie\n--uuid\n5a6b7c8d\n"));
            EXPECT_THAT(result->command, Not(HasSubstr(newer.accessToken)));
        }
        expect_no_secret_in(result);
    }
}

TEST_F(LinkedAccountLaunch, LaunchesAtOnceRenewTheAccountOnce) {
    link_account(-60);
    const auto gate = hold_token_answer();
    // The three launches share one cache but have an instance each, because each game writes its
    // own args.txt.
    const std::vector<std::string> sessions = {"together.1", "together.2", "together.3"};
    std::vector<std::filesystem::path> instances;
    for (const auto& session : sessions) {
        instances.push_back(services.make_instance(session, R"({"minecraft":"1.20.1"})", "0"));
    }
    std::vector<std::future<Result<LaunchResult>>> answers;
    const OpenGateAtEnd open_at_end{gate};
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        // The index is captured by value, as the loop changes it while the launches run. The
        // sessions and instances are captured by reference, which holds because neither vector
        // changes once the first launch has started.
        answers.push_back(std::async(std::launch::async, [&, i] { return launch(linked(sessions[i], instances[i])); }));
    }
    // Each has found the token expiring and set about renewing it before any renewal ends.
    ASSERT_TRUE(recorder.wait_for(
        [](const auto& event) {
            // Without this wait a late launch could find the token already renewed in the cache,
            // and the single request counted at the end would say nothing about launches that
            // overlap.
            return event.name == "launch:line" && event.value.value("line", "") == kRenewingSignInLine;
        },
        sessions.size()));
    // One request is all there is to wait for. The other two launches wait for the renewal under
    // way and then take its result, so asking for three here would run into the time limit.
    wait_for_token_requests(1);
    gate->open();

    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(sessions[i]);
        auto result = answers[i].get();
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(sessions[i]);
        EXPECT_FALSE(result->offlineReason);
        EXPECT_THAT(game_arguments(instances[i]),
                    HasSubstr(std::string("--accessToken\n") + kGameAccessToken + "\n--userType\nmsa"));
        expect_no_secret_in(result);
    }
    EXPECT_EQ(auth.identity.hits(kTokenPath), 1u);
}

// The services renewed the sign-in but it cannot be stored: the token in hand is good for this game.
TEST_F(LinkedAccountLaunch, ARenewedSignInThatCannotBeKeptStillPlaysAsTheAccount) {
    link_account(-60);
    const auto before = cache_file();
    // Nothing can be written beside the account file: a folder stands where its lock file goes.
    const auto lock_file = launcher_data_dir(settings) / auth::kAccountCacheLockName;
    // The lock file may be there from saving the account, and a folder cannot be created where a
    // file stands.
    std::filesystem::remove(lock_file);
    std::filesystem::create_directories(lock_file);
    const auto instance = services.make_instance("Unkept", R"({"minecraft":"1.20.1"})", "0");

    auto result = launch(linked("unkept", instance));
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("unkept");
    EXPECT_FALSE(result->offlineReason);
    EXPECT_THAT(game_arguments(instance), HasSubstr("--username\nTarnie\n--uuid\n0f3e9c2a\n"));
    EXPECT_THAT(game_arguments(instance),
                HasSubstr(std::string("--accessToken\n") + kGameAccessToken + "\n--userType\nmsa"));
    EXPECT_THAT(recorder.lines("unkept", "system"),
                Contains(fmt::format("The renewed sign-in could not be kept: lock auth cache: {}: Is a directory",
                                     lock_file.string())));
    // The file still holds the old account with its expired token, so the second half of the test
    // has to renew again.
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in(result);

    // The same when the tokens cannot be sealed: the key store opens what is there, makes nothing.
    std::filesystem::remove(lock_file);
    // With the folder gone the lock can be taken, so keeping the account now fails one step later,
    // at the writing. The notes show the difference: "lock auth cache" before, "write auth cache"
    // here.
    const auto key = auth::account_key_stores(settings).front();
    LinkedAccountUse use;
    // The find function of the real store still opens the existing cache, so the account loads and
    // is renewed. Only making a key fails, and that stops the result from being sealed.
    use.keys = {{"read only", key.find, []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
    const auto player = linked_account_player(settings, "Steve", use);
    EXPECT_FALSE(player.offline_reason);
    EXPECT_EQ(player.identity.player_name, "Tarnie");
    EXPECT_EQ(player.identity.access_token, kGameAccessToken);
    ASSERT_EQ(player.notes.size(), 1u);
    EXPECT_THAT(player.notes[0],
                StartsWith("The renewed sign-in could not be kept: write auth cache: protect secret: "));
    EXPECT_THAT(player.notes[0], HasSubstr("store is locked"));
    EXPECT_EQ(cache_file(), before);
}

TEST_F(LinkedAccountLaunch, ARenewalPastItsBoundStartsOffline) {
    // One second in place of the usual bound, so that each of the three rounds runs into it
    // quickly.
    run_options.renewal_time_bound = std::chrono::seconds(1);
    enum class Slow { token_held, every_step_slow, another_renewal };
    for (const Slow slow : {Slow::token_held, Slow::every_step_slow, Slow::another_renewal}) {
        SCOPED_TRACE(static_cast<int>(slow));
        std::filesystem::remove(auth::account_cache_path(settings));
        link_account(-60);
        const auto before = cache_file();
        const auto requests = auth.identity.hits(kTokenPath);
        const auto gate = std::make_shared<FakeGate>();
        const OpenGateAtEnd open_at_end{gate};
        // Declared outside the switch so that the lock taken in its last case stays held through
        // the launch. It is let go at the end of the round.
        std::optional<platform::FileLock> renewing;
        switch (slow) {
            case Slow::token_held: {
                FakeReply reply = FakeReply::json(token_answer());
                reply.gate = gate;
                auth.identity.route("POST", kTokenPath, reply);
                break;
            }
            case Slow::every_step_slow: {
                // Each step well inside its own request limit; together past the bound.
                FakeReply reply = FakeReply::json(token_answer());
                // Two steps of 700 ms make 1400 ms, past the bound of 1000 ms, though neither
                // reaches it alone. The case therefore fails if the bound starts anew with each
                // request instead of covering the whole renewal.
                reply.delay_head = std::chrono::milliseconds(700);
                auth.identity.route("POST", kTokenPath, reply);
                // Doubled braces are fmt's way to write a single one, so the body becomes
                // {"Token":"...","DisplayClaims":{"xui":[{"uhs":"..."}]}} with the token and the
                // hash filled in.
                FakeReply user = FakeReply::json(fmt::format(
                    R"({{"Token":"{}","DisplayClaims":{{"xui":[{{"uhs":"{}"}}]}}}})", kXblUserToken, kUserHash));
                user.delay_head = std::chrono::milliseconds(700);
                auth.xbl.route("POST", "/user/authenticate", user);
                break;
            }
            case Slow::another_renewal: {
                auto lock = auth::lock_account_renewal(settings);
                ASSERT_TRUE(lock.has_value()) << lock.error();
                renewing.emplace(std::move(*lock));
                break;
            }
        }
        const std::string session = fmt::format("bounded.{}", static_cast<int>(slow));
        const auto instance = services.make_instance(session, R"({"minecraft":"1.20.1"})", "0");
        auto result = launch(linked(session, instance));
        ASSERT_TRUE(result.has_value()) << result.error();
        wait_for_end(session);
        // No service was asked while another renewal held the account: the reason says so.
        const std::string reason = slow == Slow::another_renewal ? auth::renewal_wait_timed_out_text(settings)
                                                                 : std::string(kRenewalTimedOut);
        EXPECT_EQ(result->offlineReason, reason);
        // Running out of time says nothing about the saved grant, so the player is not asked to
        // link again.
        EXPECT_FALSE(result->relinkRequired);
        const std::string offline_line = "Starting the game offline. " + reason;
        EXPECT_THAT(recorder.lines(session, "system"), Contains(offline_line));
        EXPECT_LT(renewal_to_offline(session, offline_line), std::chrono::seconds(5));
        EXPECT_THAT(game_arguments(instance),
                    HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
        EXPECT_EQ(cache_file(), before);
        if (slow == Slow::another_renewal) {
            // A launch has to hold the renewal lock before it asks the service, so one that waits
            // for the lock in vain sends no request.
            EXPECT_EQ(auth.identity.hits(kTokenPath), requests);
        }
        expect_no_secret_in(result);
    }
}

// The cache's lock held by a process that does not let go: the renewed launch neither waits past
// its bound nor outlasts a Stop, and plays as no account whose link it could not check.
TEST_F(LinkedAccountLaunch, AHeldCacheLockEndsWithTheRenewalsBoundOrAStop) {
    link_account(-60);
    const auto before = cache_file();
    const auto lock_file = auth::account_cache_lock_path(settings);
    // This is the lock of the cache file, not the renewal lock used in the test above. The launch
    // can still go through the whole sign-in chain and is held up only when it turns to the cache
    // with the result.
    auto holder = platform::FileLock::acquire(lock_file);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    const auto answered = [&](std::future<Result<LaunchResult>>& answer) {
        if (answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
        // Assigning a failure destroys the lock held until then, so the stuck launch can finish.
        // Without this the future's destructor would wait for it and the test would hang instead
        // of failing.
        holder = fail("let go");  // a launch that waits without end may go now
        return false;
    };

    run_options.renewal_time_bound = std::chrono::seconds(1);
    const auto bounded = services.make_instance("Held", R"({"minecraft":"1.20.1"})", "0");
    auto answer = std::async(std::launch::async, [&] { return launch(linked("held", bounded)); });
    ASSERT_TRUE(answered(answer));
    auto result = answer.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    wait_for_end("held");
    EXPECT_EQ(result->offlineReason,
              "The Minecraft sign-in could not be renewed: another launcher process holds the account's lock (" +
                  lock_file.string() + ")");
    // The services did renew the account, but with the lock held the launch cannot learn whether
    // it is still linked, so it plays as Steve. A lock file that cannot be opened at all, as
    // tested earlier, leads to playing as the account instead.
    EXPECT_THAT(game_arguments(bounded), HasSubstr("--username\nSteve\n--uuid\n00000000000000000000000000000000\n"));
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in(result);

    // The usual bound is put back so that the one-second limit cannot end the second launch before
    // the stop does.
    run_options.renewal_time_bound = kRenewalTimeBound;
    const auto profiles = auth.services.hits("/minecraft/profile");
    const auto stopped = services.make_instance("Stopped", R"({"minecraft":"1.20.1"})", "wait");
    auto stopped_answer = std::async(std::launch::async, [&] { return launch(linked("stopped", stopped)); });
    // The chain's last answer is in: what is left is the wait for the lock.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (auth.services.hits("/minecraft/profile") == profiles && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(kill_instance("stopped").has_value());
    ASSERT_TRUE(answered(stopped_answer));
    // A stop during the wait must come back as an error of its own. Treating it as a failed
    // renewal would start the game offline after the player had stopped it.
    EXPECT_EQ(stopped_answer.get().error(), kLaunchStopped);
    EXPECT_TRUE(recorder.lifecycle("stopped").empty());
    EXPECT_EQ(cache_file(), before);
}

// An unlink, or a new link, made while a renewal runs whose result then cannot be sealed: what is
// played is what the cache holds, never the account renewed.
TEST_F(LinkedAccountLaunch, ARenewalThatCannotBeKeptPlaysAsTheAccountOnlyWhileItIsLinked) {
    const auth::McProfile newer = newer_account();
    struct Case {
        const char* name;
        std::function<Result<void>()> act;
        std::string player;
        std::optional<std::string> reason;
    };
    // The new link is saved with the ordinary key stores, so it succeeds although the renewal
    // running beside it gets a store that can make no key. A reason of nullopt means that Newbie
    // is played online.
    const std::vector<Case> cases = {
        {"unlink", [&] { return auth::clear_account(settings); }, "Steve", std::string(kUnlinkedDuringRenewal)},
        {"new link", [&] { return auth::save_account_cache(settings, newer, auth::account_key_stores(settings)); },
         "Newbie", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(auth::account_cache_path(settings));
        link_account(-60);
        const auto gate = hold_token_answer();
        const OpenGateAtEnd open_at_end{gate};
        const auto seen = auth.identity.hits(kTokenPath);
        // The key store opens what is there, makes nothing.
        LinkedAccountUse use;
        const auto key = auth::account_key_stores(settings).front();
        use.keys = {{"read only", key.find, []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
        auto player = std::async(std::launch::async, [&] { return linked_account_player(settings, "Steve", use); });
        wait_for_token_requests(seen + 1);
        ASSERT_TRUE(c.act().has_value());
        // The action has returned by now, so the renewal is certain to meet the changed cache when
        // it comes to keep its result.
        gate->open();
        const auto played = player.get();
        EXPECT_EQ(played.identity.player_name, c.player);
        EXPECT_EQ(played.offline_reason, c.reason);
        // In neither case may the token in hand be used, although the services granted it. No note
        // is expected either, since a result dropped for the player's later choice is not reported
        // as one that could not be kept.
        EXPECT_NE(played.identity.access_token, kGameAccessToken);
        EXPECT_TRUE(played.notes.empty());
    }
}

TEST_F(LinkedAccountLaunch, ALaunchWithoutTheKeyIgnoresTheLinkedAccount) {
    // An expired account is the telling choice here: a launch that looked at it would try to renew
    // it and show up as a hit at the token endpoint.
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
    // The game gets the same name and zero id as in the offline fallback, but the offline line
    // must not appear, since the launch never asked for the account.
    EXPECT_THAT(recorder.lines("plain", "system"), Not(Contains(StartsWith("Starting the game offline."))));
}

TEST_F(LinkedAccountLaunch, AStopDuringTheRenewalStopsTheLaunch) {
    link_account(-60);
    const auto before = cache_file();
    const auto instance = services.make_instance("Renewing", R"({"minecraft":"1.20.1"})", "wait");

    // The token endpoint holds its answer; only a renewal that ends its request answers in time.
    expect_a_stop_to_end_the_held_request(auth.identity, "POST", kTokenPath, FakeReply::json(token_answer()),
                                          linked("renewing", instance));
    // The stop must be taken neither as a failed renewal, which would announce an offline start,
    // nor as a finished one, after which the launch would go on to prepare Minecraft.
    EXPECT_THAT(recorder.lines("renewing", "system"), Not(Contains(StartsWith("Starting the game offline."))));
    EXPECT_THAT(recorder.lines("renewing", "system"), Not(Contains(StartsWith("Ensuring Minecraft"))));
    EXPECT_EQ(cache_file(), before);
    expect_no_secret_in_events();
}

TEST_F(LinkedAccountLaunch, AStopDuringTheWaitForAnotherRenewalStopsTheLaunch) {
    link_account(-60);
    // The test itself plays the other renewal by holding its lock to the end, so the launch cannot
    // get past this wait by its own means.
    auto renewing = auth::lock_account_renewal(settings);
    ASSERT_TRUE(renewing.has_value()) << renewing.error();
    const auto instance = services.make_instance("Waiting", R"({"minecraft":"1.20.1"})", "wait");

    auto answer = std::async(std::launch::async, [&] { return launch(linked("waiting", instance)); });
    // Once this line is out the launch has set about the renewal, so the stop reaches a launch in
    // that phase and not one that has yet to read the account.
    wait_for_line("waiting", std::string(kRenewingSignInLine));
    ASSERT_TRUE(kill_instance("waiting").has_value());
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The lock is still held at this point. A wait that had merely run out of time would have
    // given an offline start with a reason, so this error shows that the stop ended it.
    EXPECT_EQ(answer.get().error(), kLaunchStopped);
    EXPECT_EQ(auth.identity.hits(kTokenPath), 0u);
    EXPECT_TRUE(recorder.lifecycle("waiting").empty());
}

}  // namespace
}  // namespace tarnwick::launch
