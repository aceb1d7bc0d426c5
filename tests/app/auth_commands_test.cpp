// The sign-in commands as the page reaches them: through the dispatcher, with the user's own key
// stores (here the key file of a temporary data folder).
#include <chrono>
#include <future>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_support.hpp"
#include "auth/account_cache.hpp"
#include "auth/auth_services.hpp"
#include "auth/device_code.hpp"
#include "json/write.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The settings are made from the fakes, so the fakes must be declared first. GoogleTest builds a
// new fixture for each test, so no account or recorded request carries over.
class AuthCommands : public ::testing::Test {
protected:
    AuthServices fakes;
    Settings settings = fakes.settings();
};

TEST_F(AuthCommands, CachedAnswersTheAccountAndClearForgetsIt) {
    EXPECT_EQ(call_command(settings, "mc_auth_cached").text, "null");
    EXPECT_EQ(call_command(settings, "mc_auth_clear").text, "null") << "nothing cached";

    // Sealed with the key the commands themselves use (the key file of this data folder).
    ASSERT_EQ(save_account_cache(settings, linked_profile(), account_key_stores(settings)), Result<void>());
    // The command takes no arguments, and an unexpected one must not make it fail.
    const auto cached = call_command(settings, "mc_auth_cached", R"({"ignored":[1]})");
    EXPECT_TRUE(cached.ok);
    // The page gets the account without its tokens: the keys are left out.
    EXPECT_EQ(cached.text, R"({"id":"0f3e9c2a","name":"Tarnie","skinUrl":"http://skins.test/worn.png",)"
                           R"("accessTokenExpiresAt":1800000000,"linkedAt":1799913600})");

    // The first round removes the file and the second finds none. Both must succeed, so clearing
    // can be repeated.
    for (int round = 0; round < 2; ++round) {
        const auto cleared = call_command(settings, "mc_auth_clear");
        EXPECT_TRUE(cleared.ok);
        EXPECT_EQ(cleared.text, "null");
    }
    EXPECT_FALSE(std::filesystem::exists(account_cache_path(settings)));
    EXPECT_EQ(call_command(settings, "mc_auth_cached").text, "null");
}

// An account file that cannot be removed is reported, so the page keeps showing it linked.
TEST_F(AuthCommands, ClearReportsAFileThatCannotBeRemoved) {
    // A folder that is not empty cannot be removed as the file, whoever runs the test.
    const auto path = account_cache_path(settings);
    // This makes the account path itself a folder with a child in it, so a plain remove fails with
    // "Directory not empty".
    std::filesystem::create_directories(path / "kept");
    const auto cleared = call_command(settings, "mc_auth_clear");
    EXPECT_FALSE(cleared.ok);
    EXPECT_EQ(cleared.text, "The account could not be unlinked: remove auth cache: Directory not empty");
    // The child must survive, which shows that the command does not delete recursively.
    EXPECT_TRUE(std::filesystem::exists(path / "kept"));
}

// Another launcher process keeps the account's lock and does not let go: Unlink, a link and a
// refresh each give up after a few seconds with a text that names the lock file.
TEST_F(AuthCommands, TheCommandsGiveUpOnALockThatIsNeverLetGo) {
    const McProfile old{"old-id", "OldName", std::nullopt, "old-game-token", 50, "old-refresh-Kp20", 1};
    ASSERT_EQ(save_account_cache(settings, old, account_key_stores(settings)), Result<void>());
    // The sealed bytes are kept for the last check, which proves that none of the three commands
    // rewrote or removed the file.
    const std::string before = read_file(account_cache_path(settings));
    const auto lock_file = launcher_data_dir(settings) / kAccountCacheLockName;
    // An optional lets the lock be released at a chosen point and not only at the end of the test.
    std::optional<platform::FileLock> holder;
    {
        auto lock = platform::FileLock::acquire(lock_file);
        ASSERT_TRUE(lock.has_value()) << lock.error();
        holder.emplace(std::move(*lock));
    }
    const std::string held = "another launcher process holds the account's lock (" + lock_file.string() + ")";
    // Each command gets its own thread through the async policy. With a deferred policy the waits
    // below would report "deferred" and the command would not have started.
    auto cleared = std::async(std::launch::async, [&] { return call_command(settings, "mc_auth_clear"); });
    auto refreshed = std::async(std::launch::async, [&] { return call_command(settings, "mc_auth_refresh"); });
    auto linked = std::async(std::launch::async, [&] {
        return call_command(settings, "mc_auth_poll", fmt::format(R"({{"deviceCode":"{}"}})", kDeviceCode));
    });
    // One deadline covers all three commands, so the waits together take at most about 30 seconds
    // and not 90.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const bool answered = cleared.wait_until(deadline) == std::future_status::ready &&
                          refreshed.wait_until(deadline) == std::future_status::ready &&
                          linked.wait_until(deadline) == std::future_status::ready;
    // The release must come before the assertion. A failed ASSERT_TRUE returns from the test, and
    // the destructors of these futures wait for their threads; with the lock still held, a command
    // stuck on it would hang the whole run.
    holder.reset();  // lets a command that waits without end go
    ASSERT_TRUE(answered);

    const auto unlink = cleared.get();
    EXPECT_FALSE(unlink.ok);
    EXPECT_EQ(unlink.text, "The account could not be unlinked: " + held);
    // Refresh and poll report the held lock inside a status object, whereas unlinking gives a bare
    // error text.
    const std::string unsaved = json::to_json_compact(AuthPollStatus::error("The account could not be saved: " + held));
    EXPECT_EQ(refreshed.get().text, unsaved);
    EXPECT_EQ(linked.get().text, unsaved);
    EXPECT_EQ(read_file(account_cache_path(settings)), before);
}

TEST_F(AuthCommands, OneWholeSignInFromTheCodeToTheLinkedAccount) {
    // The scripted replies are used up in order, one for each poll: the first gives "pending", the
    // second "slow" and the third the tokens. The two replies with status 400 are normal steps of
    // the flow and must not end it.
    fakes.script_token_endpoint({FakeReply::json(oauth_error("authorization_pending"), 400),
                                 FakeReply::json(oauth_error("slow_down"), 400), FakeReply::json(token_answer())});
    const auto begun = call_command(settings, "mc_auth_begin");
    ASSERT_TRUE(begun.ok) << begun.text;
    const std::string code = json::parse_json_value(begun.text).value()["deviceCode"];
    const std::string args = fmt::format(R"({{"deviceCode":"{}"}})", code);

    EXPECT_EQ(call_command(settings, "mc_auth_poll", args).text, R"({"status":"pending"})");
    EXPECT_EQ(call_command(settings, "mc_auth_poll", args).text, R"({"status":"slow"})");
    // Nothing may be stored while the sign-in is still undecided.
    EXPECT_FALSE(std::filesystem::exists(account_cache_path(settings)));
    const auto linked = call_command(settings, "mc_auth_poll", args);
    ASSERT_TRUE(linked.ok) << linked.text;
    const auto answer = json::parse_json_value(linked.text).value();
    ASSERT_EQ(answer["status"], "ok") << linked.text;
    // Exactly two members, the status and the profile, so an extra field would be noticed.
    EXPECT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer["profile"]["name"], "Tarnie");
    EXPECT_FALSE(answer["profile"].contains("accessToken"));
    EXPECT_FALSE(answer["profile"].contains("refreshToken"));
    // Searching the raw text also catches a token that leaks under some other key than the two
    // tested above.
    for (const auto& secret : all_fake_secrets()) EXPECT_THAT(linked.text, Not(HasSubstr(secret)));
    EXPECT_THAT(linked.text, StartsWith(R"({"status":"ok","profile":{"id":"0f3e9c2a","name":"Tarnie",)"));

    const auto polls = fakes.identity.requests();
    ASSERT_EQ(polls.size(), 4u);
    // Four requests arrived: one from the begin command and three from the polls. The loop starts
    // at 1 to skip the first.
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].path, kTokenPath);
        EXPECT_EQ(polls[i].body,
                  "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
                  "&client_id=00aa11bb22cc33dd&device_code=devc-Ua71");
        EXPECT_EQ(polls[i].header("Content-Type"), "application/x-www-form-urlencoded");
    }

    // Kept sealed, and given back whole by the next start.
    const std::string file = read_file(account_cache_path(settings));
    for (const auto& secret : all_fake_secrets()) EXPECT_THAT(file, Not(HasSubstr(secret)));
    // The prefix is 25 characters long, so for an answer of n characters the expression takes n -
    // 26 from position 25, which also drops the closing brace. What is left is the profile object
    // alone, and it must equal the cached answer character for character, key order included.
    const std::string prefix = R"({"status":"ok","profile":)";
    EXPECT_EQ(call_command(settings, "mc_auth_cached").text,
              linked.text.substr(prefix.size(), linked.text.size() - prefix.size() - 1));
}

// A number and a null are both refused while the arguments are read, so the fake identity service
// must see no request at all.
TEST_F(AuthCommands, APollWithoutATextCodeSendsNothing) {
    EXPECT_THAT(call_command(settings, "mc_auth_poll", R"({"deviceCode":5})").text,
                StartsWith("invalid args `deviceCode` for command `mc_auth_poll`: "));
    EXPECT_THAT(call_command(settings, "mc_auth_poll", R"({"deviceCode":null})").text,
                StartsWith("invalid args `deviceCode` for command `mc_auth_poll`: "));
    EXPECT_EQ(fakes.identity.requests().size(), 0u);
}

TEST_F(AuthCommands, RefreshRenewsTheCachedAccount) {
    EXPECT_EQ(call_command(settings, "mc_auth_refresh").text, "no cached account");
    // These values differ from the fakes' answers, so the id "0f3e9c2a" below can only come from
    // the renewal.
    const McProfile old{"old-id", "OldName", std::nullopt, "old-game-token", 50, "old-refresh-Kp20", 1};
    ASSERT_EQ(save_account_cache(settings, old, account_key_stores(settings)), Result<void>());
    const auto answer = call_command(settings, "mc_auth_refresh");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_THAT(answer.text, StartsWith(R"({"status":"ok","profile":{"id":"0f3e9c2a")"));
    // Index 0 also shows that the earlier refresh, made without an account, sent nothing;
    // otherwise that request would stand here.
    EXPECT_THAT(fakes.identity.requests().at(0).body, ::testing::HasSubstr("refresh_token=old-refresh-Kp20"));
    const auto profile = json::parse_json_value(answer.text).value()["profile"];
    EXPECT_FALSE(profile.contains("accessToken"));
    EXPECT_FALSE(profile.contains("refreshToken"));
    for (const auto& secret : all_fake_secrets()) EXPECT_THAT(answer.text, Not(HasSubstr(secret)));
    // What the page is shown is what the next start shows.
    EXPECT_EQ(json::parse_json_value(call_command(settings, "mc_auth_cached").text).value(), profile);
}

}  // namespace
}  // namespace tarnwick::auth
