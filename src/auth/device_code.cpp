/*
 * Starts a device-code sign-in and polls it once per call, turning each answer of the identity
 * platform into a status for the page. Requests go through one form post, which keeps an HTTP
 * refusal apart from a request that got no answer. A poll that receives a token goes straight on
 * to sign in and save the account, so "ok" means both are done. The device code is registered for
 * masking before the poll and masked once more in its outcome.
 */
#include "auth/device_code.hpp"

#include <fmt/format.h>

#include "auth/secret_masking.hpp"
#include "common/text.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"

namespace tarnwick::auth {
namespace {

// The four known refusals return only a fixed status or the matched code, so they need no masking
// here. Any other code, say "invalid_grant", becomes the error status with code and body in its
// text.
AuthPollStatus status_for_error_code(const std::string& code, const std::string& body, const SentSecrets& sent) {
    if (code == "authorization_pending") return AuthPollStatus::pending();
    if (code == "slow_down") return AuthPollStatus::slow();
    if (code == "expired_token") return AuthPollStatus::expired(code);
    if (code == "access_denied" || code == "authorization_declined") return AuthPollStatus::denied(code);
    // The code is the service's own text too, of any length, and the body holds it again: the two
    // are one quote, masked before the cut, within the one bound.
    return AuthPollStatus::error(quoted_excerpt(fmt::format("{}: {}", sent.masked(code), sent.masked(body))));
}

}  // namespace

std::string token_endpoint(const Settings& settings) {
    return settings.msIdentityBase + "/consumers/oauth2/v2.0/token";
}

// A refusal such as 400 is a successful Result here, so callers must test success() before they
// read the body as the expected record.
Result<IdentityAnswer> post_identity_form(net::HttpClient& client, const std::string& url,
                                          const std::vector<std::pair<std::string, std::string>>& form,
                                          const net::StopCheck& stop) {
    auto answer = net::http_post_form(client, url, form, {}, net::RedirectScope::same_origin, stop);
    if (answer) return IdentityAnswer{answer->status, lossy_utf8(answer->body), std::nullopt};
    if (answer.error().kind == net::HttpFailure::request) return fail(answer.error().text);
    // The status survives an unreadable body: a 400 still reaches the caller as a refusal, and a
    // 200 fails later, when the empty text does not parse as JSON.
    return IdentityAnswer{answer.error().status, {}, answer.error().text};
}

Result<AuthPollStatus> without_secrets(Result<AuthPollStatus> outcome, const SentSecrets& sent) {
    if (!outcome) return fail(sent.masked(outcome.error()));
    // Only the expired, denied and error statuses hold this alternative; for pending, slow and ok
    // the pointer is null and the outcome passes unchanged.
    if (auto* failed = std::get_if<PollStatusWithError>(&outcome->value)) failed->error = sent.masked(failed->error);
    return outcome;
}

// `stop` reaches the sign-in only; the save waits for the cache's lock under its default bound.
AuthPollStatus link_account(net::HttpClient& client, const Settings& settings, const platform::KeyStores& keys,
                            const TokenResponse& token, const net::StopCheck& stop) {
    auto profile = sign_in_with_microsoft_token(client, settings, token, unix_now_secs, stop);
    if (!profile) return AuthPollStatus::error(std::move(profile).error());
    // An account that is not kept would be gone at the next start: it is not reported as linked.
    if (auto saved = save_account_cache(settings, *profile, keys); !saved) {
        return AuthPollStatus::error(fmt::format("The account could not be saved: {}", saved.error()));
    }
    return AuthPollStatus::ok(*profile);
}

Result<DeviceCodeInfo> begin_device_code(const Settings& settings) {
    auto client = net::build_auth_http_client(settings);
    if (!client) return fail(client.error());
    auto answer = post_identity_form(*client, settings.msIdentityBase + "/consumers/oauth2/v2.0/devicecode",
                                     {{"client_id", settings.msClientId}, {"scope", kSignInScope}});
    if (!answer) return fail(fmt::format("device code request: {}", answer.error()));
    if (!answer->success()) {
        return fail(fmt::format("device code error ({}): {}", net::status_display(answer->status),
                                quoted_excerpt(answer->body)));
    }
    auto code = json::parse_json_record<DeviceCodeResponse>(answer->body);
    if (!code) return fail(unreadable_body_text("bad device code body", code.error(), answer->body, kDeviceCodeKeys));
    return DeviceCodeInfo{std::move(code->device_code),
                          std::move(code->user_code),
                          std::move(code->verification_uri),
                          code->expires_in,
                          code->interval,
                          std::move(code->message)};
}

namespace {

// Fails only when there is no client, no answer or no readable token; refusals and a failed link
// come back as statuses.
Result<AuthPollStatus> poll_once(const Settings& settings, const platform::KeyStores& keys,
                                 const std::string& device_code, const SentSecrets& sent) {
    auto client = net::build_auth_http_client(settings);
    if (!client) return fail(client.error());
    auto answer = post_identity_form(*client, token_endpoint(settings),
                                     {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                      {"client_id", settings.msClientId},
                                      {"device_code", device_code}});
    if (!answer) return fail(fmt::format("token poll: {}", answer.error()));
    if (!answer->success()) {
        // Waiting for the user also arrives here, since the platform reports
        // "authorization_pending" as an error answer.
        auto refusal = json::parse_json_record<AuthErrorResponse>(answer->body);
        if (!refusal)
            return AuthPollStatus::error(
                fmt::format("HTTP {}: {}", net::status_display(answer->status), sent.quoted(answer->body)));
        return status_for_error_code(refusal->error, answer->body, sent);
    }
    auto token = json::parse_json_record<TokenResponse>(answer->body);
    // This body came with a success status and may hold live tokens, so the token keys' values are
    // masked along with the device code.
    if (!token) return fail(unreadable_body_text("bad token body", token.error(), answer->body, kTokenKeys, sent));
    return link_account(*client, settings, keys, *token);
}

}  // namespace

Result<AuthPollStatus> poll_device_code(const Settings& settings, const platform::KeyStores& keys,
                                        const std::string& device_code) {
    SentSecrets sent;
    sent.add(device_code);
    // This last pass also covers texts that poll_once hands on unmasked, such as the client's own
    // and those of the sign-in.
    return without_secrets(poll_once(settings, keys, device_code, sent), sent);
}

}  // namespace tarnwick::auth
