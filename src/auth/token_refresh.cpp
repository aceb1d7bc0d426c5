#include "auth/token_refresh.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::auth {

namespace {

// The OAuth error codes with which the token endpoint refuses the grant itself: the refresh
// token expired, was revoked, or needs the user's own sign-in again.
constexpr std::array<std::string_view, 3> kRefusedGrantCodes = {"invalid_grant", "interaction_required",
                                                                "consent_required"};

// Only the `error` member decides: the rest of the answer (a description that is no text, a
// byte order mark before it) is the service's own affair.
bool refuses_the_grant(const IdentityAnswer& answer) {
    if (answer.status < 400 || answer.status > 499) return false;
    std::string_view body = answer.body;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto refusal = json::parse_json_value(body);
    if (!refusal || !refusal->is_object()) return false;
    const auto error = refusal->find("error");
    return error != refusal->end() && error->is_string() &&
           std::ranges::find(kRefusedGrantCodes, error->get_ref<const std::string&>()) != kRefusedGrantCodes.end();
}

Renewal failure(Renewal::End end, std::string text, bool grant_refused = false) {
    Renewal renewal;
    renewal.end = end;
    renewal.text = std::move(text);
    renewal.grant_refused = grant_refused;
    return renewal;
}

// The token request and the chain; nothing is stored.
Renewal renewed_profile(const Settings& settings, const McProfile& cached, const net::StopCheck& stop,
                        const SentSecrets& sent) {
    using End = Renewal::End;
    auto client = net::build_auth_http_client(settings);
    if (!client) return failure(End::rejected, client.error());
    auto answer = post_identity_form(*client, token_endpoint(settings),
                                     {{"grant_type", "refresh_token"},
                                      {"client_id", settings.msClientId},
                                      {"refresh_token", *cached.refreshToken},
                                      {"scope", kSignInScope}},
                                     stop);
    if (!answer) return failure(End::rejected, fmt::format("refresh request: {}", answer.error()));
    if (!answer->success()) {
        return failure(End::rejected,
                       fmt::format("refresh http {}: {}", net::status_display(answer->status),
                                   sent.quoted(answer->body)),
                       refuses_the_grant(*answer));
    }
    // The body may hold tokens: it is never quoted, and neither is the reader's detail.
    if (answer->body_error) return failure(End::rejected, fmt::format("bad refresh body: {}", *answer->body_error));
    auto token = json::decode_response_body<TokenResponse>(answer->body);
    if (!token) return failure(End::rejected, fmt::format("bad refresh body: {}", token.error()));
    // An identity service that issues no new refresh token leaves the one it was sent valid;
    // dropping it would sign the player out at the next renewal.
    if (!token->refresh_token) token->refresh_token = cached.refreshToken;
    auto profile = sign_in_with_microsoft_token(*client, settings, *token, unix_now_secs, stop);
    if (!profile) return failure(End::failed, std::move(profile).error());
    Renewal renewal;
    renewal.account = std::move(*profile);
    return renewal;
}

}  // namespace

std::string renewal_wait_timed_out_text(const Settings& settings) {
    return fmt::format(
        "The Minecraft sign-in could not be renewed: another renewal of the account did not finish in time; {}.",
        account_lock_held_text(account_renewal_lock_path(settings)));
}

Renewal renew_account(const Settings& settings, const platform::KeyStores& keys, const McProfile& cached,
                      const net::StopCheck& stop, const AccountLockWait& store_wait) {
    SentSecrets sent;
    sent.add(*cached.refreshToken);
    Renewal renewal = renewed_profile(settings, cached, stop, sent);
    if (!renewal.account) {
        renewal.text = sent.masked(renewal.text);
        return renewal;
    }
    auto stored = save_renewed_account(settings, cached, *renewal.account, keys, store_wait);
    switch (stored.end) {
        case RenewedSave::End::stored: renewal.end = Renewal::End::stored; break;
        case RenewedSave::End::account_changed: renewal.end = Renewal::End::account_changed; break;
        case RenewedSave::End::not_saved: renewal.end = Renewal::End::not_saved; break;
        case RenewedSave::End::not_checked: renewal.end = Renewal::End::not_checked; break;
    }
    renewal.text = std::move(stored.text);
    return renewal;
}

Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys,
                                       const RefreshBounds& bounds) {
    const auto deadline = std::chrono::steady_clock::now() + bounds.renewal;
    const net::StopCheck timed_out = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    // Renewals of the account follow one another: this one waits for any renewal under way (a
    // launch's, another command's) and reads the account as that one left it, so it sends the
    // refresh token that renewal was given and its own result is stored, not refused as the
    // renewal of an account replaced meanwhile. A lock file that nothing can take leaves the
    // renewal unguarded, not undone.
    const auto renewing = lock_account_renewal(settings, timed_out);
    if (!renewing && renewing.error() == platform::kLockWaitStopped) {
        return AuthPollStatus::error(renewal_wait_timed_out_text(settings));
    }
    const auto cached = load_account_cache(settings, keys);
    if (!cached) return fail("no cached account");
    if (!cached->refreshToken) return fail("no refresh token in cache");
    auto renewal = renew_account(settings, keys, *cached, timed_out, AccountLockWait{bounds.store_lock, {}});
    switch (renewal.end) {
        case Renewal::End::stored: return AuthPollStatus::ok(*renewal.account);
        case Renewal::End::not_saved:
        case Renewal::End::not_checked:
            // An account that is not kept would be gone at the next start: not reported as renewed.
            return AuthPollStatus::error(fmt::format("The account could not be saved: {}", renewal.text));
        case Renewal::End::account_changed: return AuthPollStatus::error(std::string(kRenewalOverruled));
        case Renewal::End::rejected:
            if (timed_out()) return AuthPollStatus::error(std::string(kRenewalTimedOut));
            return fail(std::move(renewal.text));
        case Renewal::End::failed: break;
    }
    if (timed_out()) return AuthPollStatus::error(std::string(kRenewalTimedOut));
    return AuthPollStatus::error(std::move(renewal.text));
}

}  // namespace tarnwick::auth
