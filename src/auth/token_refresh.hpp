// Renewing the linked account from its cached Microsoft refresh token, only when the page asks:
// one token request, then the sign-in chain, then the account replaced whole in the cache.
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
// saved: {}" (the save's text).
Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys);

}  // namespace tarnwick::auth
