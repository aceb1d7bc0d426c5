// Renewing the linked account from its cached Microsoft refresh token, when the page asks or a
// launch finds its game token expired or about to expire: one token request, then the sign-in
// chain, then the renewed account stored over the one it renewed (see account_cache.hpp).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account_cache.hpp"
#include "auth/device_code.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::auth {

// How long a renewal may take as a whole, the wait for another renewal of the account included.
inline constexpr std::chrono::milliseconds kRenewalTimeBound = std::chrono::seconds(30);

inline constexpr std::string_view kRenewalTimedOut =
    "The Minecraft sign-in could not be renewed: the sign-in service did not answer in time.";

// A renewal that waited past its bound for another renewal of the account, which still holds
// the renewal lock: "The Minecraft sign-in could not be renewed: another renewal of the account
// did not finish in time; " and account_lock_held_text of the renewal lock, then a full stop.
std::string renewal_wait_timed_out_text(const Settings& settings);

// The error status of a command renewal whose account was unlinked or replaced meanwhile.
inline constexpr std::string_view kRenewalOverruled =
    "The account was unlinked or linked again while it was being renewed; the renewed sign-in was not kept.";

// How one renewal ended.
struct Renewal {
    enum class End {
        stored,           // renewed and kept
        not_saved,        // renewed, the cache still holding the account, but the save failed (`text`)
        account_changed,  // renewed, but the cache no longer held the account: nothing stored
        not_checked,      // renewed, but the cache's lock was not had in time or the wait was
                          // stopped (`text`): what the cache holds is not known
        rejected,         // no renewal: the command rejects with `text`
        failed,           // no renewal: the chain failed, the command answers the error status `text`
    };
    End end = End::failed;
    // The renewed account, for the first four ends.
    std::optional<McProfile> account;
    std::string text;  // secrets masked
    // Rejected because the identity platform no longer accepts the refresh token itself (it
    // expired or was revoked): only a new link helps. Not set for any other refusal.
    bool grant_refused = false;
};

// Renews `cached` (which holds a refresh token) and stores the result over it, waiting for the
// cache's lock as `store_wait` says. Once `stop` turns true, the request under way ends where it
// stands; the account stays.
Renewal renew_account(const Settings& settings, const platform::KeyStores& keys, const McProfile& cached,
                      const net::StopCheck& stop = {}, const AccountLockWait& store_wait = {});

struct RefreshBounds {
    // Over the wait for another renewal and this one's requests.
    std::chrono::milliseconds renewal = kRenewalTimeBound;
    // Over the wait for the cache's lock to store the renewed account.
    std::chrono::milliseconds store_lock = kAccountLockBound;
};

// Command `mc_auth_refresh`, under the renewal lock. Rejections: "no cached account", "no
// refresh token in cache", the client's own text, "refresh request: {}", "refresh http {}: {}"
// (a short, masked quote of the answer), "bad refresh body: {}" (the body is not quoted). A
// failing chain answers its error status; the old account stays. Past `bounds.renewal` the
// answer is the error status renewal_wait_timed_out_text (still waiting for another renewal)
// or kRenewalTimedOut (the requests). A renewed account that cannot be saved answers the error
// status "The account could not be saved: {}" (the save's text, account_lock_held_text when the
// cache's lock is held past `bounds.store_lock`); one unlinked or replaced meanwhile,
// kRenewalOverruled.
Result<AuthPollStatus> refresh_account(const Settings& settings, const platform::KeyStores& keys,
                                       const RefreshBounds& bounds = {});

}  // namespace tarnwick::auth
