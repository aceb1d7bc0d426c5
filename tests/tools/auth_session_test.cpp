// One whole sign-in, a launch with the linked player (its game token handed over too, which the
// game prints among its arguments), a refresh and an unlink from one `tarnwick-invoke --calls`
// process against the fake services. The linked account's answers carry the account without its
// tokens; nothing the tool prints, standard error included, may carry any token.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/auth_services.hpp"
#include "fakes/fake_server.hpp"
#include "json/write.hpp"
#include "launch/launch_player.hpp"
#include "launch/launch_services.hpp"
#include "tool_runner.hpp"

namespace {

using namespace tarnwick::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts the answers that carry the account (the answer itself or its `profile`).
void count_accounts(const nlohmann::json& line, int& accounts) {
    if (!line.contains("ok") || !line["ok"].is_object()) return;
    const auto& ok = line["ok"];
    for (const auto* profile : {&ok, ok.contains("profile") ? &ok["profile"] : nullptr}) {
        if (profile == nullptr || !profile->contains("linkedAt")) continue;
        ++accounts;
        EXPECT_FALSE(profile->contains("accessToken")) << line.dump();
        EXPECT_FALSE(profile->contains("refreshToken")) << line.dump();
    }
}

// The sign-in services and a game's, and a settings file that points the tool at them.
struct AuthSession : ::testing::Test {
    AuthServices auth;
    FakeServer game;
    LaunchServices launch{game, auth.data.path()};
    tarnwick::Settings settings = pointed_settings();
    std::filesystem::path settings_file = auth.data.path() / "settings.json";
    std::shared_ptr<FakeGate> token_gate = std::make_shared<FakeGate>();

    AuthSession() { write_file(settings_file, tarnwick::json::to_json_compact(settings)); }

    // An expired account that the tool's `mc_auth_refresh` is renewing, its token answer held
    // until `token_gate` opens: the tool's answer, once the identity platform has been asked.
    std::future<ToolRun> renewing_in_the_tool() {
        auto expired = linked_profile();
        expired.accessTokenExpiresAt = tarnwick::auth::unix_now_secs() - 60;
        EXPECT_TRUE(
            tarnwick::auth::save_account_cache(settings, expired, tarnwick::auth::account_key_stores(settings)));
        FakeReply held = FakeReply::json(token_answer());
        held.gate = token_gate;
        auth.identity.route("POST", kTokenPath, held);
        auto other = std::async(std::launch::async, [this] {
            return run_invoke("--settings " + shell_quoted(settings_file.string()) + " mc_auth_refresh");
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (auth.identity.hits(kTokenPath) == 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return other;
    }
    tarnwick::Settings pointed_settings() {
        tarnwick::Settings started = launch.start();
        auth.point_at(started);
        return started;
    }
};

TEST_F(AuthSession, NoTokenIsPrinted) {
    // The polls may reach the identity platform in any order: two wait, one links.
    auth.script_token_endpoint({FakeReply::json(oauth_error("authorization_pending"), 400),
                                FakeReply::json(oauth_error("slow_down"), 400), FakeReply::json(token_answer())});
    const auto instance = launch.make_instance("Signed Pack", R"({"minecraft":"1.20.1"})");

    const std::string poll = fmt::format(R"({{"deviceCode":"{}"}})", kDeviceCode);
    const std::string calls = fmt::format(
        R"({{"id":"begin","cmd":"mc_auth_begin"}}
{{"wait":0.5}}
{{"id":"poll1","cmd":"mc_auth_poll","args":{poll}}}
{{"id":"poll2","cmd":"mc_auth_poll","args":{poll}}}
{{"id":"poll3","cmd":"mc_auth_poll","args":{poll}}}
{{"wait":2}}
{{"id":"cached","cmd":"mc_auth_cached"}}
{{"id":"launch","cmd":"launch_instance","args":{{"options":{{"sessionId":"signed","instancePath":{instance},"ramMb":512,"username":"Tarnie","accessToken":"{game_token}"}}}}}}
{{"waitFor":"launch:lifecycle","match":{{"sessionId":"signed","status":"exited"}},"timeout":120}}
{{"id":"refresh","cmd":"mc_auth_refresh"}}
{{"wait":2}}
{{"id":"clear","cmd":"mc_auth_clear"}}
{{"wait":0.5}}
{{"id":"gone","cmd":"mc_auth_cached"}}
{{"id":"refused","cmd":"mc_auth_refresh"}}
)",
        fmt::arg("poll", poll), fmt::arg("game_token", kGameAccessToken),
        fmt::arg("instance", tarnwick::json::to_json_compact(instance.string())));
    const auto run = run_invoke("--calls --settings " + shell_quoted(settings_file.string()), calls);

    std::map<std::string, nlohmann::json> answers;
    std::vector<std::string> statuses;
    std::string printed;
    int accounts = 0;
    bool game_spoke = false;
    for (const auto& line : run.lines()) {
        ASSERT_TRUE(line.is_object()) << line.dump();
        if (line.contains("id")) answers[line["id"].get<std::string>()] = line;
        if (line.value("id", "").starts_with("poll")) statuses.push_back(line["ok"].value("status", "?"));
        if (line.value("event", "") == "launch:line" && line["payload"].value("kind", "") == "stdout")
            game_spoke = true;
        count_accounts(line, accounts);
        printed += tarnwick::json::to_json_compact(line) + "\n";
    }
    printed += run.err;

    ASSERT_EQ(answers.size(), 10u) << run.out << run.err;
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "pending", "slow"})) << run.out;
    EXPECT_EQ(answers["cached"]["ok"]["name"], "Tarnie") << run.out;
    EXPECT_EQ(answers["refresh"]["ok"]["status"], "ok") << run.out;
    EXPECT_EQ(answers["clear"]["ok"], nullptr);
    EXPECT_EQ(answers["gone"]["ok"], nullptr);
    EXPECT_EQ(answers["refused"]["err"], "no cached account");
    EXPECT_TRUE(answers["launch"].contains("ok")) << run.out;
    EXPECT_TRUE(game_spoke) << run.out;
    EXPECT_THAT(run.out, HasSubstr(R"("line":"arg=***")")) << "the game got the token; its console shows it masked";
    EXPECT_EQ(accounts, 3) << "the linking poll, the cached account and the refresh carried the account";

    for (const auto& secret : all_fake_secrets()) EXPECT_THAT(printed, Not(HasSubstr(secret))) << secret;
    EXPECT_THAT(printed, HasSubstr("Tarnie")) << "the account itself was printed";
}

// A renewal in another process (the tool's `mc_auth_refresh`) while a launch in this one finds
// the same account expired: the launch waits for it and plays as the account it renewed, and
// the identity platform is asked once.
TEST_F(AuthSession, ALaunchWaitsForARenewalInAnotherProcessAndUsesItsAccount) {
    const OpenGateAtEnd open_at_end{token_gate};
    auto other = renewing_in_the_tool();
    ASSERT_EQ(auth.identity.hits(kTokenPath), 1u) << "the other process is renewing";

    std::atomic<bool> renewing{false};
    tarnwick::launch::LinkedAccountUse use;
    use.keys = tarnwick::auth::account_key_stores(settings);
    use.on_renewal = [&] { renewing = true; };
    auto player = std::async(std::launch::async,
                             [&] { return tarnwick::launch::linked_account_player(settings, "Steve", use); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!renewing && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(renewing);
    EXPECT_EQ(player.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the launch waits for the other renewal";
    token_gate->open();

    const auto run = other.get();
    EXPECT_THAT(run.out, HasSubstr(R"("status":"ok")")) << run.out << run.err;
    const auto chosen = player.get();
    EXPECT_FALSE(chosen.offline_reason);
    EXPECT_EQ(chosen.identity.player_name, "Tarnie");
    EXPECT_EQ(chosen.identity.access_token, kGameAccessToken);
    EXPECT_EQ(auth.identity.hits(kTokenPath), 1u);
}

// The same renewal in another process that does not end within the launch's bound: the launch
// starts offline and says that another renewal did not finish, not that a service was slow.
TEST_F(AuthSession, ALaunchGivesUpOnARenewalInAnotherProcessThatDoesNotEnd) {
    const OpenGateAtEnd open_at_end{token_gate};
    auto other = renewing_in_the_tool();
    ASSERT_EQ(auth.identity.hits(kTokenPath), 1u) << "the other process is renewing";

    tarnwick::launch::LinkedAccountUse use;
    use.keys = tarnwick::auth::account_key_stores(settings);
    use.renewal_bound = std::chrono::seconds(1);
    const auto chosen = tarnwick::launch::linked_account_player(settings, "Steve", use);
    EXPECT_EQ(chosen.offline_reason, tarnwick::auth::renewal_wait_timed_out_text(settings));
    EXPECT_EQ(chosen.identity.player_name, "Steve");
    EXPECT_EQ(auth.identity.hits(kTokenPath), 1u);

    token_gate->open();
    const auto run = other.get();
    EXPECT_THAT(run.out, HasSubstr(R"("status":"ok")")) << run.out << run.err;
}

}  // namespace
