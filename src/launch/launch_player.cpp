/*
 * Decides which identity a launch plays under: the one given, or the linked account with its token
 * renewed when it is close to expiry. A cached account that is still fresh is used at once.
 * Otherwise the renewal lock is requested, the cache is read again, and one renewal runs under a
 * single deadline. Failures to obtain a usable account come back as an offline player with a
 * reason, so the launch can go on.
 */
#include "launch/launch_player.hpp"

#include <chrono>

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "auth/token_refresh.hpp"
#include "common/stop_check.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::launch {
namespace {

// The token is set twice: inside the identity, and as the secret that the launch passes to the
// command building and the game session.
LaunchPlayer account_player(const auth::McProfile& account) {
    LaunchPlayer player;
    player.identity = launch_identity(account.name, account.id, account.accessToken);
    player.secret = account.accessToken;
    player.shown_name = account.name;
    return player;
}

LaunchPlayer offline_for(const std::optional<std::string>& username, std::string reason) {
    // No uuid or token is passed on, so an offline fallback carries nothing of the linked account.
    LaunchPlayer player = offline_player(username, std::nullopt, std::nullopt);
    player.offline_reason = std::move(reason);
    return player;
}

std::string renewal_failure(std::string_view text) {
    return fmt::format("The Minecraft sign-in could not be renewed: {}", text);
}

bool needs_renewal(const auth::McProfile& account, std::int64_t now) {
    // Written so that no expiry, however far in the past, overflows.
    return account.accessTokenExpiresAt < now + kRenewalMarginSecs;
}

}  // namespace

LaunchPlayer offline_player(const std::optional<std::string>& username, const std::optional<std::string>& uuid,
                            const std::optional<std::string>& access_token) {
    LaunchPlayer player;
    player.identity = launch_identity(username, uuid, access_token);
    player.secret = access_token;
    player.shown_name = username;
    return player;
}

LaunchPlayer linked_account_player(const Settings& settings, const std::optional<std::string>& username,
                                   const LinkedAccountUse& use) {
    const auto cached = auth::load_account_cache(settings, use.keys);
    if (!cached) return offline_for(username, std::string(kNoLinkedAccount));
    if (!needs_renewal(*cached, use.now())) return account_player(*cached);

    if (use.on_renewal) use.on_renewal();
    // Fixed before the lock wait, so waiting and renewing share one bound: of 20 seconds, a wait
    // of 15 leaves 5 for the renewal.
    const auto deadline = std::chrono::steady_clock::now() + use.renewal_bound;
    const auto timed_out = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    // Captures locals by reference, so it must not be kept beyond this call.
    const net::StopCheck stop = [&] { return stop_requested(use.stop) || timed_out(); };

    // Held until the renewed account is stored. Another holder is renewing this account: once
    // it is done, the account read again below is the renewed one. A lock that cannot be taken
    // for any other reason only costs a second request.
    const auto renewing = auth::lock_account_renewal(settings, stop);
    // The stop check also covers a kill request; the launch tests its claim right after this
    // function returns, so the reason given here is then not shown.
    if (!renewing && renewing.error() == platform::kLockWaitStopped) {
        return offline_for(username, auth::renewal_wait_timed_out_text(settings));
    }
    const auto current = auth::load_account_cache(settings, use.keys);
    if (!current) return offline_for(username, std::string(kUnlinkedDuringRenewal));
    if (!needs_renewal(*current, use.now())) return account_player(*current);
    if (!current->refreshToken) return offline_for(username, renewal_failure("no refresh token in cache"));

    auto renewal = auth::renew_account(settings, use.keys, *current, stop,
                                       auth::AccountLockWait{use.renewal_bound, stop});
    // The first two outcomes play as the renewed account; rejected and failed leave the switch for
    // the shared endings below.
    switch (renewal.end) {
        case auth::Renewal::End::stored: return account_player(*renewal.account);
        case auth::Renewal::End::not_saved: {
            // The services accepted it and the cache still holds the account renewed: the token
            // in hand is good for this game.
            LaunchPlayer player = account_player(*renewal.account);
            player.notes.push_back(fmt::format("The renewed sign-in could not be kept: {}", renewal.text));
            return player;
        }
        case auth::Renewal::End::account_changed: {
            // The cache may now hold a different account. It is played as if fresh, but a stale
            // one is not renewed in a second round.
            const auto now_cached = auth::load_account_cache(settings, use.keys);
            if (now_cached && !needs_renewal(*now_cached, use.now())) return account_player(*now_cached);
            return offline_for(username,
                               std::string(now_cached ? kAccountChangedDuringRenewal : kUnlinkedDuringRenewal));
        }
        case auth::Renewal::End::not_checked:
            // Whether the account is still linked is not known: it is not played as.
            if (!timed_out()) return offline_for(username, renewal_failure(renewal.text));
            return offline_for(username,
                               renewal_failure(auth::account_lock_held_text(auth::account_cache_lock_path(settings))));
        case auth::Renewal::End::rejected:
        case auth::Renewal::End::failed: break;
    }
    // Tested before the refusal, so a renewal that ran past the deadline reports the timeout and
    // does not ask for a new link.
    if (timed_out()) return offline_for(username, std::string(kRenewalTimedOut));
    if (renewal.grant_refused) {
        LaunchPlayer player = offline_for(username, std::string(kSignInNoLongerAccepted));
        // The launch copies this flag into its result, and prints the note on the console ahead of
        // the offline reason.
        player.relink_required = true;
        player.notes.push_back(renewal_failure(renewal.text));
        return player;
    }
    return offline_for(username, renewal_failure(renewal.text));
}

std::string offline_start_line(std::string_view reason) { return fmt::format("Starting the game offline. {}", reason); }

}  // namespace tarnwick::launch
