// Who the game starts as. Offline: the name the options give, the zero id and the token "0".
// As the linked account: the cached Microsoft account's id, name and game token, renewed first
// when the token has expired or is about to. An account that cannot be used (none cached, a
// renewal refused or unreachable) falls back to offline play with a sentence saying why. The
// page never sees a token: the launch reads the account itself, and the token it puts into the
// game is the one every shown text masks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/sign_in_chain.hpp"
#include "auth/token_refresh.hpp"
#include "config/settings.hpp"
#include "launch/launch_arguments.hpp"
#include "net/http_client.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::launch {

// A game token this close to its expiry (seconds) is renewed before the game gets it: the game
// checks it again when it joins a server, which may be a while after the start.
inline constexpr std::int64_t kRenewalMarginSecs = 5 * 60;

// How long the renewal of a launch may take as a whole, the waits for another renewal of the
// account and for the cache's lock included; past it the game starts offline.
inline constexpr std::chrono::milliseconds kRenewalTimeBound = auth::kRenewalTimeBound;

inline constexpr std::string_view kRenewingSignInLine = "Renewing the Minecraft sign-in\xE2\x80\xA6";
inline constexpr std::string_view kNoLinkedAccount = "No linked Microsoft account was found.";
inline constexpr std::string_view kRenewalTimedOut = auth::kRenewalTimedOut;
inline constexpr std::string_view kSignInNoLongerAccepted =
    "Microsoft no longer accepts the saved sign-in. Link your account again to play online.";
inline constexpr std::string_view kUnlinkedDuringRenewal =
    "The Microsoft account was unlinked while its sign-in was being renewed.";
inline constexpr std::string_view kAccountChangedDuringRenewal =
    "The linked Microsoft account changed while its sign-in was being renewed.";

struct LaunchPlayer {
    PlayerIdentity identity;
    // The token that the shown command, the "Spawning: {}" line and the game's console mask.
    std::optional<std::string> secret;
    // The name of the "Player: {}" line; none or empty: no line.
    std::optional<std::string> shown_name;
    // Only for a launch that asked for the linked account and starts offline: why.
    std::optional<std::string> offline_reason;
    // Offline because the saved sign-in is no longer accepted: the player must link again.
    bool relink_required = false;
    // Console lines about the account, told before the offline line (a service's own words, a
    // renewed account that could not be kept).
    std::vector<std::string> notes;
};

// The options' own values, with the launch defaults (launch_identity).
LaunchPlayer offline_player(const std::optional<std::string>& username, const std::optional<std::string>& uuid,
                            const std::optional<std::string>& access_token);

struct LinkedAccountUse {
    platform::KeyStores keys;
    // Ends a renewal's request, or the wait for another renewal or for the cache's lock, where it
    // stands.
    net::StopCheck stop;
    std::chrono::milliseconds renewal_bound = kRenewalTimeBound;
    // Told just before a renewal is sent.
    std::function<void()> on_renewal;
    auth::UnixClock now = auth::unix_now_secs;
};

// The linked account as the player, renewed (and the renewed account kept) when its game token
// expires within kRenewalMarginSecs. Renewals of one account follow one another, in one process
// or several: a launch that waited for another's finds the account renewed and uses it. A
// renewed account that cannot be kept still plays, with a note saying so, when the cache still
// holds the account renewed. Else the offline player of `username` with the reason:
// kNoLinkedAccount; kSignInNoLongerAccepted (relink required; the service's words go to a
// note); past `renewal_bound`, auth::renewal_wait_timed_out_text (still waiting for another
// renewal), "The Minecraft sign-in could not be renewed: " with auth::account_lock_held_text
// (renewed, but the cache's lock still held) or kRenewalTimedOut (the requests);
// kUnlinkedDuringRenewal or kAccountChangedDuringRenewal (an account linked meanwhile with a
// fresh token plays instead); or "The Minecraft sign-in could not be renewed: {}" with the
// renewal's own text (secrets masked). A refused renewal leaves the cached account as it was.
LaunchPlayer linked_account_player(const Settings& settings, const std::optional<std::string>& username,
                                   const LinkedAccountUse& use);

// The console line of an offline start: "Starting the game offline. {reason}".
std::string offline_start_line(std::string_view reason);

}  // namespace tarnwick::launch
