#include "auth/token_refresh.hpp"

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"

namespace tarnwick::auth {

namespace {

Result<AuthPollStatus> refresh_with(const Settings& settings, const platform::KeyStores& keys, const McProfile& cached,
                                    const net::StopCheck& stop, const SentSecrets& sent) {
    auto client = net::build_auth_http_client(settings);
    if (!client) return fail(client.error());
    auto answer = post_identity_form(*client, token_endpoint(settings),
                                     {{"grant_type", "refresh_token"},
                                      {"client_id", settings.msClientId},
                                      {"refresh_token", *cached.refreshToken},
                                      {"scope", kSignInScope}},
                                     stop);
    if (!answer) return fail(fmt::format("refresh request: {}", answer.error()));
    if (!answer->success()) {
        return fail(fmt::format("refresh http {}: {}", net::status_display(answer->status), sent.quoted(answer->body)));
    }
    // The body may hold tokens: it is never quoted, and neither is the reader's detail.
    if (answer->body_error) return fail(fmt::format("bad refresh body: {}", *answer->body_error));
    auto token = json::decode_response_body<TokenResponse>(answer->body);
    if (!token) return fail(fmt::format("bad refresh body: {}", token.error()));
    // An identity service that issues no new refresh token leaves the one it was sent valid;
    // dropping it would sign the player out at the next renewal.
    if (!token->refresh_token) token->refresh_token = cached.refreshToken;
    return link_account(*client, settings, keys, *token, stop);
}

}  // namespace

Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys,
                                       const net::StopCheck& stop) {
    const auto cached = load_account_cache(settings, keys);
    if (!cached) return fail("no cached account");
    if (!cached->refreshToken) return fail("no refresh token in cache");
    SentSecrets sent;
    sent.add(*cached->refreshToken);
    return without_secrets(refresh_with(settings, keys, *cached, stop, sent), sent);
}

}  // namespace tarnwick::auth
