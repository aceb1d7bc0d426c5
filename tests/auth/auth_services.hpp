// The four services of a Microsoft sign-in, faked on 127.0.0.1, each on its own server: the
// identity platform (device code and token endpoints), Xbox Live user authentication, XSTS and
// the game services. The game services are reached as "localhost" so that every host name the
// requests carry can be told apart from the others. By default every service answers as for a
// player who owns the game; a test replaces the routes it is about.
#pragma once

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "config/settings.hpp"
#include "fakes/fake_server.hpp"
#include "platform/data_protection.hpp"
#include "support.hpp"

namespace tarnwick::testing {

// Every secret the fakes hand out, distinct enough to be searched for in any output.
inline constexpr const char* kMicrosoftAccessToken = "msat-Zq81xLmk2Pw";
inline constexpr const char* kMicrosoftRefreshToken = "msrt-Hv63cTnb9Qe";
inline constexpr const char* kXblUserToken = "xblt-Rd47sKpo1Vu";
inline constexpr const char* kXstsToken = "xsts-Ge52wJqa8Ny";
inline constexpr const char* kGameAccessToken = "mcat-Bf39mDze6Lk";
inline constexpr const char* kUserHash = "uhs-4481";
inline constexpr const char* kDeviceCode = "devc-Ua71";
inline constexpr const char* kRelyingPartyHost = "relying.test";
inline constexpr const char* kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";

inline std::vector<std::string> all_fake_secrets() {
    return {kMicrosoftAccessToken, kMicrosoftRefreshToken, kXblUserToken, kXstsToken, kGameAccessToken};
}

inline std::string token_answer(const std::string& access = kMicrosoftAccessToken,
                                const std::string& refresh = kMicrosoftRefreshToken) {
    return fmt::format(R"({{"token_type":"Bearer","scope":"XboxLive.signin","expires_in":3600,)"
                       R"("access_token":"{}","refresh_token":"{}"}})",
                       access, refresh);
}

inline std::string oauth_error(const std::string& code) {
    return fmt::format(R"({{"error":"{}","error_description":"AADSTS70016: see the docs"}})", code);
}

// Answers in turn; the last one keeps answering.
class ReplyQueue {
public:
    explicit ReplyQueue(std::vector<FakeReply> replies) : replies_(replies.begin(), replies.end()) {}
    FakeReply next() {
        std::lock_guard lock(mutex_);
        FakeReply reply = replies_.front();
        if (replies_.size() > 1) replies_.pop_front();
        return reply;
    }

private:
    std::mutex mutex_;
    std::deque<FakeReply> replies_;
};

struct AuthServices {
    FakeServer identity;
    FakeServer xbl;
    FakeServer xsts;
    FakeServer services;
    TempDir data;

    AuthServices() {
        // The commands find the user's key stores themselves: keep them off any real keyring.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        identity.route("POST", kDeviceCodePath,
                       FakeReply::json(fmt::format(R"({{"device_code":"{}","user_code":"ABCD-EFGH",)"
                                                   R"("verification_uri":"https://verify.test/link","expires_in":900,)"
                                                   R"("interval":5,"message":"To sign in, enter ABCD-EFGH."}})",
                                                   kDeviceCode)));
        identity.route("POST", kTokenPath, FakeReply::json(token_answer()));
        xbl.route("POST", "/user/authenticate",
                  FakeReply::json(fmt::format(R"({{"IssueInstant":"2026-01-01T00:00:00Z","Token":"{}",)"
                                              R"("DisplayClaims":{{"xui":[{{"uhs":"{}"}},{{"uhs":"second"}}]}}}})",
                                              kXblUserToken, kUserHash)));
        xsts.route("POST", "/xsts/authorize",
                   FakeReply::json(fmt::format(R"({{"Token":"{}","DisplayClaims":{{"xui":[{{"uhs":"other-hash"}}]}}}})",
                                               kXstsToken)));
        services.route("POST", "/authentication/login_with_xbox",
                       FakeReply::json(fmt::format(R"({{"username":"u","access_token":"{}","expires_in":86400}})",
                                                   kGameAccessToken)));
        serve_profile(
            R"({"id":"0f3e9c2a","name":"Tarnie","skins":[{"url":"http://skins.test/old.png","state":"INACTIVE"},)"
            R"({"url":"http://skins.test/worn.png","state":"ACTIVE"}]})");
    }

    void serve_profile(const std::string& body, int status = 200) {
        services.route("GET", "/minecraft/profile", FakeReply::json(body, status));
    }

    // The token endpoint answers these in turn.
    void script_token_endpoint(std::vector<FakeReply> replies) {
        auto queue = std::make_shared<ReplyQueue>(std::move(replies));
        identity.route("POST", kTokenPath, [queue](const httplib::Request&, httplib::Response& response) {
            const FakeReply reply = queue->next();
            response.status = reply.status;
            response.set_content(reply.body, reply.content_type);
        });
    }

    // A sign-in by device code that the test lets through: the code asks for polls a second
    // apart, and the token endpoint answers "not yet" until `signed_in` is set (and again once
    // it is cleared).
    void hold_sign_in_until(const std::atomic<bool>& signed_in) {
        identity.route("POST", kDeviceCodePath,
                       FakeReply::json(fmt::format(R"({{"device_code":"{}","user_code":"ABCD-EFGH",)"
                                                   R"("verification_uri":"https://verify.test/link","expires_in":900,)"
                                                   R"("interval":1,"message":"To sign in, enter ABCD-EFGH."}})",
                                                   kDeviceCode)));
        identity.route("POST", kTokenPath, [&signed_in](const httplib::Request&, httplib::Response& response) {
            if (signed_in) {
                response.set_content(token_answer(), "application/json");
            } else {
                response.status = 400;
                response.set_content(oauth_error("authorization_pending"), "application/json");
            }
        });
    }

    // Points the sign-in addresses of `settings` at these services; the rest stays as it is.
    void point_at(Settings& settings) const {
        settings.msIdentityBase = identity.url();
        settings.xblAuthBase = xbl.url();
        settings.xstsAuthBase = xsts.url();
        settings.mcServicesBase = fmt::format("http://localhost:{}", services.port());
        settings.xblRelyingPartyHost = kRelyingPartyHost;
        settings.msClientId = "00aa11bb22cc33dd";
    }

    Settings settings() const {
        Settings settings;
        point_at(settings);
        settings.dataDir = data.path().string();
        return settings;
    }
};

// A linked account as the cache keeps it (a token with a character beyond ASCII).
inline auth::McProfile linked_profile() {
    return auth::McProfile{
        "0f3e9c2a",          "Tarnie",  "http://skins.test/worn.png", "game-token-\xC3\xA9-Xy1", 1800000000,
        "refresh-token-Qw2", 1799913600};
}

inline platform::KeyStores fixed_key_stores(unsigned char seed = 7) {
    platform::SecretKey key{};
    key.fill(seed);
    return {{"fixed", [key]() -> Result<std::optional<platform::SecretKey>> { return key; },
             [key]() -> Result<platform::SecretKey> { return key; }}};
}

}  // namespace tarnwick::testing
