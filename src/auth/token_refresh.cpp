#include "auth/token_refresh.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"

namespace tarnwick::auth {

namespace {

// The OAuth error codes with which the token endpoint refuses the grant itself: the refresh
// token expired, was revoked, or needs the user's own sign-in again.
constexpr std::array<std::string_view, 3> kRefusedGrantCodes = {"invalid_grant", "interaction_required",
                                                                "consent_required"};

bool refuses_the_grant(const IdentityAnswer& answer) {
    if (answer.status < 400 || answer.status > 499) return false;
    auto refusal = json::parse_json_record<AuthErrorResponse>(answer.body);
    return refusal && std::ranges::find(kRefusedGrantCodes, refusal->error) != kRefusedGrantCodes.end();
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

Renewal renew_account(const Settings& settings, const platform::KeyStores& keys, const McProfile& cached,
                      const net::StopCheck& stop) {
    SentSecrets sent;
    sent.add(*cached.refreshToken);
    Renewal renewal = renewed_profile(settings, cached, stop, sent);
    if (!renewal.account) {
        renewal.text = sent.masked(renewal.text);
        return renewal;
    }
    auto stored = save_renewed_account(settings, cached, *renewal.account, keys);
    if (!stored) {
        renewal.end = Renewal::End::not_saved;
        renewal.text = std::move(stored).error();
    } else {
        renewal.end = *stored ? Renewal::End::stored : Renewal::End::account_changed;
    }
    return renewal;
}

Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys) {
    // Spares a second request for an account another renewal is renewing; a data folder that
    // cannot hold the lock file still lets the renewal run.
    const auto renewing = lock_account_renewal(settings);
    const auto cached = load_account_cache(settings, keys);
    if (!cached) return fail("no cached account");
    if (!cached->refreshToken) return fail("no refresh token in cache");
    auto renewal = renew_account(settings, keys, *cached);
    switch (renewal.end) {
        case Renewal::End::stored: return AuthPollStatus::ok(*renewal.account);
        case Renewal::End::not_saved:
            // An account that is not kept would be gone at the next start: not reported as renewed.
            return AuthPollStatus::error(fmt::format("The account could not be saved: {}", renewal.text));
        case Renewal::End::account_changed: return AuthPollStatus::error(std::string(kRenewalOverruled));
        case Renewal::End::rejected: return fail(std::move(renewal.text));
        case Renewal::End::failed: break;
    }
    return AuthPollStatus::error(std::move(renewal.text));
}

}  // namespace tarnwick::auth
