#include "launch/launch_player.hpp"

#include <variant>

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "auth/token_refresh.hpp"

namespace tarnwick::launch {
namespace {

LaunchPlayer account_player(const auth::McProfile& account) {
    LaunchPlayer player;
    player.identity = launch_identity(account.name, account.id, account.accessToken);
    player.secret = account.accessToken;
    player.shown_name = account.name;
    return player;
}

LaunchPlayer offline_for(const std::optional<std::string>& username, std::string reason) {
    LaunchPlayer player = offline_player(username, std::nullopt, std::nullopt);
    player.offline_reason = std::move(reason);
    return player;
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
    auto renewed = auth::refresh_account(settings, use.keys, use.stop);
    std::string failure;
    if (!renewed) {
        failure = std::move(renewed).error();
    } else if (auto* ok = std::get_if<auth::PollStatusWithProfile>(&renewed->value)) {
        return account_player(ok->profile);
    } else if (auto* failed = std::get_if<auth::PollStatusWithError>(&renewed->value)) {
        failure = std::move(failed->error);
    } else {
        failure = std::get<auth::PollStatusOnly>(renewed->value).status;
    }
    return offline_for(username, fmt::format("The Minecraft sign-in could not be renewed: {}", failure));
}

std::string offline_start_line(std::string_view reason) { return fmt::format("Starting the game offline. {}", reason); }

}  // namespace tarnwick::launch
