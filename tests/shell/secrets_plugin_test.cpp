#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "common/detached_workers.hpp"
#include "shell/call_router.hpp"
#include "shell/secrets_plugin.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::shell;

platform::KeyStores fixed_keys(unsigned char seed) {
    platform::SecretKey key{};
    key.fill(seed);
    return {{"fixed", [key]() -> Result<std::optional<platform::SecretKey>> { return key; },
             [key]() -> Result<platform::SecretKey> { return key; }}};
}

struct Answer {
    bool ok = false;
    std::string text;
};

// One plugin call through the router, waiting for its answer from the plugin's worker.
Answer call(const PluginSet& plugins, std::string name, nlohmann::json args) {
    std::promise<Answer> answered;
    CommandCall page_call;
    page_call.name = std::move(name);
    page_call.payload.value = std::move(args);
    page_call.responder = Responder([&answered](bool ok, std::string text) {
        answered.set_value({ok, std::move(text)});
    });
    route_page_call(
        plugins, [](CommandCall) { return false; }, std::move(page_call));
    return answered.get_future().get();
}

TEST(SecretsPlugin, SealsAndOpensThePagesSecret) {
    PluginSet plugins;
    add_secrets_plugin(plugins, [] { return fixed_keys(7); });
    const Answer sealed = call(plugins, "plugin:secrets|protect", {{"secret", "panel-token-\xC3\xA9"}});
    ASSERT_TRUE(sealed.ok) << sealed.text;
    const auto sealed_text = nlohmann::json::parse(sealed.text);
    ASSERT_TRUE(sealed_text.is_string());
    EXPECT_EQ(sealed.text.find("panel-token"), std::string::npos);

    const Answer opened = call(plugins, "plugin:secrets|unprotect", {{"sealed", sealed_text}});
    ASSERT_TRUE(opened.ok) << opened.text;
    EXPECT_EQ(nlohmann::json::parse(opened.text), "panel-token-\xC3\xA9");
}

TEST(SecretsPlugin, RefusesDamagedForeignAndMissingSeals) {
    PluginSet sealing;
    add_secrets_plugin(sealing, [] { return fixed_keys(7); });
    const auto sealed =
        nlohmann::json::parse(call(sealing, "plugin:secrets|protect", {{"secret", "t"}}).text).get<std::string>();
    PluginSet other_user;
    add_secrets_plugin(other_user, [] { return fixed_keys(8); });
    std::string damaged = sealed;
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        const PluginSet& plugins;
        nlohmann::json args;
        std::string prefix;
    };
    const Case cases[] = {
        {"damaged", sealing, {{"sealed", damaged}}, "unprotect secret: "},
        {"another key", other_user, {{"sealed", sealed}}, "unprotect secret: "},
        {"not a seal", sealing, {{"sealed", "plain text"}}, "unprotect secret: "},
        {"missing argument", sealing, nlohmann::json::object(),
         "invalid args `sealed` for command `plugin:secrets|unprotect`: "},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.plugins, "plugin:secrets|unprotect", c.args);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_TRUE(answer.text.starts_with(c.prefix)) << c.what << ": " << answer.text;
    }
}

// Something a call's worker holds that takes its time to go, as on a busy machine.
struct SlowToLetGo {
    std::shared_ptr<int> token;
    ~SlowToLetGo() {
        if (token) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

// A leak check right after the answer must not find the worker still holding the call: once the
// workers have ended, all they held is gone.
TEST(SecretsPlugin, AWorkerHoldsNothingOnceTheWorkersHaveEnded) {
    const auto token = std::make_shared<int>(0);
    PluginSet plugins;
    add_secrets_plugin(plugins, [held = SlowToLetGo{token}] { return fixed_keys(7); });
    const auto held_by_the_plugins = token.use_count();
    const Answer sealed = call(plugins, "plugin:secrets|protect", {{"secret", "t"}});
    ASSERT_TRUE(sealed.ok) << sealed.text;
    wait_for_detached_workers();
    EXPECT_EQ(token.use_count(), held_by_the_plugins);
}

// A thread that is slow to tear itself down after its work has returned, as on a busy machine:
// the libraries' per-thread state (the crypto library's among it) goes in that teardown.
std::atomic<int> torn_down_threads = 0;
struct SlowThreadTeardown {
    bool planted = false;
    ~SlowThreadTeardown() {
        if (!planted) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ++torn_down_threads;
    }
};
thread_local SlowThreadTeardown slow_teardown;

// A leak check right after the workers have ended must not run while a worker's thread is still
// freeing its per-thread state: that state would count as leaked.
TEST(SecretsPlugin, AWorkersThreadIsGoneOnceTheWorkersHaveEnded) {
    PluginSet plugins;
    add_secrets_plugin(plugins, [] {
        slow_teardown.planted = true;
        return fixed_keys(7);
    });
    torn_down_threads = 0;
    constexpr int kCalls = 3;
    for (int i = 0; i < kCalls; ++i) {
        const Answer sealed = call(plugins, "plugin:secrets|protect", {{"secret", "t"}});
        ASSERT_TRUE(sealed.ok) << sealed.text;
    }
    wait_for_detached_workers();
    EXPECT_EQ(torn_down_threads, kCalls);
}

}  // namespace
