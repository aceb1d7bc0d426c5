// Renewing the linked account from its cached Microsoft refresh token, when the page asks or a
// launch finds its game token expired or about to expire: one token request, then the sign-in
// chain, then the account replaced whole in the cache.
#pragma once

#include "auth/device_code.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::auth {

// Command `mc_auth_refresh`. Rejections: "no cached account", "no refresh token in cache", the
// client's own text, "refresh request: {}", "refresh http {}: {}", "bad refresh body: {}" (the
// body is never quoted). A failing chain answers its error status; the old account stays. A
// renewed account that cannot be saved answers the error status "The account could not be
// saved: {}" (the save's text). Once `stop` turns true, the request under way ends where it
// stands (the launch renews through here and can be stopped meanwhile); the account stays.
Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys,
                                       const net::StopCheck& stop = {});

}  // namespace tarnwick::auth
