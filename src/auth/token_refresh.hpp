// Renewing the linked account from its cached Microsoft refresh token, when the page asks or a
// launch finds its game token expired or about to expire: one token request, then the sign-in
// chain, then the renewed account stored over the one it renewed (see account_cache.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/account_cache.hpp"
#include "auth/device_code.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::auth {

// The error status of a command renewal whose account was unlinked or replaced meanwhile.
inline constexpr std::string_view kRenewalOverruled =
    "The account was unlinked or linked again while it was being renewed; the renewed sign-in was not kept.";

// How one renewal ended.
struct Renewal {
    enum class End {
        stored,           // renewed and kept
        not_saved,        // renewed, but the save failed (`text`: its error)
        account_changed,  // renewed, but the cache no longer held the account: nothing stored
        rejected,         // no renewal: the command rejects with `text`
        failed,           // no renewal: the chain failed, the command answers the error status `text`
    };
    End end = End::failed;
    // The renewed account, for the first three ends.
    std::optional<McProfile> account;
    std::string text;  // secrets masked
    // Rejected because the identity platform no longer accepts the refresh token itself (it
    // expired or was revoked): only a new link helps. Not set for any other refusal.
    bool grant_refused = false;
};

// Renews `cached` (which holds a refresh token) and stores the result over it. Once `stop`
// turns true, the request under way ends where it stands; the account stays.
Renewal renew_account(const Settings& settings, const platform::KeyStores& keys, const McProfile& cached,
                      const net::StopCheck& stop = {});

// Command `mc_auth_refresh`, under the renewal lock. Rejections: "no cached account", "no
// refresh token in cache", the client's own text, "refresh request: {}", "refresh http {}: {}"
// (a short, masked quote of the answer), "bad refresh body: {}" (the body is not quoted). A
// failing chain answers its error status; the old account stays. A renewed account that cannot be saved answers the error status "The
// account could not be saved: {}" (the save's text); one unlinked or replaced meanwhile,
// kRenewalOverruled.
Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys);

}  // namespace tarnwick::auth
