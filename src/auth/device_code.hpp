// Linking an account by the device authorization grant: `mc_auth_begin` asks the identity
// platform for a device code, `mc_auth_poll` asks once whether the user has finished and, when a
// Microsoft token comes back, runs the sign-in chain and saves the account. The backend keeps no
// sign-in state: the page carries the device code from call to call and decides when to stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/account_cache.hpp"
#include "auth/secret_masking.hpp"
#include "auth/sign_in_chain.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"
#include "net/http_client.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::auth {

inline constexpr const char* kSignInScope = "XboxLive.signin offline_access";

struct DeviceCodeResponse {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    std::string message;
};
constexpr auto describe_json(const DeviceCodeResponse*) {
    using R = DeviceCodeResponse;
    return json::record<R>("DeviceCodeResponse", json::required("device_code", &R::device_code),
                           json::required("user_code", &R::user_code),
                           json::required("verification_uri", &R::verification_uri),
                           json::required("expires_in", &R::expires_in), json::required("interval", &R::interval),
                           json::required("message", &R::message));
}

// The answer of `mc_auth_begin`: the device-code answer's values, unchanged.
struct DeviceCodeInfo {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::uint64_t expiresIn = 0;
    std::uint64_t interval = 0;
    std::string message;
};
constexpr auto describe_json(const DeviceCodeInfo*) {
    using R = DeviceCodeInfo;
    return json::record<R>("DeviceCodeInfo", json::required("deviceCode", &R::deviceCode),
                           json::required("userCode", &R::userCode),
                           json::required("verificationUri", &R::verificationUri),
                           json::required("expiresIn", &R::expiresIn), json::required("interval", &R::interval),
                           json::required("message", &R::message));
}

// The identity platform's error answer.
struct AuthErrorResponse {
    std::string error;
    std::optional<std::string> error_description;
};
constexpr auto describe_json(const AuthErrorResponse*) {
    using R = AuthErrorResponse;
    return json::record<R>("AuthErrorResponse", json::required("error", &R::error),
                           json::optional("error_description", &R::error_description));
}

// ---- the answer of a poll or a refresh: {"status": ...} and at most one further key ----------

struct PollStatusOnly {
    std::string status;
};
constexpr auto describe_json(const PollStatusOnly*) {
    return json::record<PollStatusOnly>("PollStatusOnly", json::required("status", &PollStatusOnly::status));
}

struct PollStatusWithError {
    std::string status;
    std::string error;
};
constexpr auto describe_json(const PollStatusWithError*) {
    using R = PollStatusWithError;
    return json::record<R>("PollStatusWithError", json::required("status", &R::status),
                           json::required("error", &R::error));
}

struct PollStatusWithProfile {
    std::string status;
    AccountAnswer profile;
};
constexpr auto describe_json(const PollStatusWithProfile*) {
    using R = PollStatusWithProfile;
    return json::record<R>("PollStatusWithProfile", json::required("status", &R::status),
                           json::required("profile", &R::profile));
}

struct AuthPollStatus {
    std::variant<PollStatusOnly, PollStatusWithError, PollStatusWithProfile> value;

    static AuthPollStatus pending() { return {PollStatusOnly{"pending"}}; }
    static AuthPollStatus slow() { return {PollStatusOnly{"slow"}}; }
    static AuthPollStatus expired(std::string text) { return {PollStatusWithError{"expired", std::move(text)}}; }
    static AuthPollStatus denied(std::string text) { return {PollStatusWithError{"denied", std::move(text)}}; }
    static AuthPollStatus ok(const McProfile& profile) {
        return {PollStatusWithProfile{"ok", account_answer(profile)}};
    }
    static AuthPollStatus error(std::string text) { return {PollStatusWithError{"error", std::move(text)}}; }
};
constexpr std::string_view describe_json_alternatives(const AuthPollStatus*) { return "AuthPollStatus"; }

// ---- the identity platform's answers, as both commands and the refresh read them ----------

// The token endpoint under the identity platform's base address.
std::string token_endpoint(const Settings& settings);

// An answer's status and its body as text (invalid UTF-8 replaced); a body that could not be
// read counts as empty, with the client's text for that kept aside. Only a request that got no
// answer at all fails (the client's text), a redirect to another origin included.
struct IdentityAnswer {
    long status = 0;
    std::string body;
    std::optional<std::string> body_error;
    bool success() const { return status >= 200 && status <= 299; }
};
Result<IdentityAnswer> post_identity_form(net::HttpClient& client, const std::string& url,
                                          const std::vector<std::pair<std::string, std::string>>& form,
                                          const net::StopCheck& stop = {});

// The last steps of a poll: the sign-in chain from the Microsoft token, then the account saved
// (a newer link replaces whatever is cached). The chain's failure is the error status with its text; so is a failed save,
// with "The account could not be saved: {}" (the save's own text in the braces).
AuthPollStatus link_account(net::HttpClient& client, const Settings& settings, const platform::KeyStores& keys,
                            const TokenResponse& token, const net::StopCheck& stop = {});

// The outcome with every sent secret masked in its error text or its error status's text.
Result<AuthPollStatus> without_secrets(Result<AuthPollStatus> outcome, const SentSecrets& sent);

// Command `mc_auth_begin`. Errors: the client's own text, "device code request: {}",
// "device code error ({}): {}", "bad device code body: {}: {}". Here, in the poll and in the
// refresh, a text quotes an answer's body (and the reader's message about it) as
// SentSecrets::quoted does: its secrets masked, then at most a few hundred bytes on one line.
Result<DeviceCodeInfo> begin_device_code(const Settings& settings);

// Command `mc_auth_poll`. Errors: the client's own text, "token poll: {}",
// "bad token body: {}: {}" (tokens masked); every other outcome is an answer. The device code
// and the tokens never appear in a text, also when a service quotes them back.
Result<AuthPollStatus> poll_device_code(const Settings& settings, const platform::KeyStores& keys,
                                        const std::string& device_code);

}  // namespace tarnwick::auth
