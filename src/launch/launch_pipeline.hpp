// `launch_instance`: from an instance folder to a running game. The steps, in order: the
// instance check, the refusal of a session id already running, the Java executable and the heap,
// the pack metadata, the base game in the shared cache, at most one mod loader layered onto the
// plan, the argument vector and the masked command text, the game session. The launcher's own
// progress goes to the game console as "system" lines; the answer comes as soon as the game runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "game/rules.hpp"
#include "instances/pack_files.hpp"
#include "json/record.hpp"
#include "launch/forge_install.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_player.hpp"
#include "net/http_client.hpp"

namespace tarnwick::launch {

// The arguments of `launch_instance`: one record under the key `options`, checked for JSON shape
// and type only (nothing is trimmed, range-checked or defaulted here).
struct LaunchOptions {
    std::string sessionId;
    std::string instancePath;
    std::uint32_t ramMb = 0;
    std::optional<std::string> javaPath;
    std::optional<std::string> username;
    std::optional<std::string> uuid;
    std::optional<std::string> accessToken;
    // Play as the linked account (read by the launch from the account cache) rather than as
    // `username` offline; `username` is then what an offline fallback plays as.
    std::optional<bool> useLinkedAccount;
};
constexpr auto describe_json(const LaunchOptions*) {
    using R = LaunchOptions;
    return json::record<R>("LaunchOptions", json::required("sessionId", &R::sessionId),
                           json::required("instancePath", &R::instancePath), json::required("ramMb", &R::ramMb),
                           json::optional("javaPath", &R::javaPath), json::optional("username", &R::username),
                           json::optional("uuid", &R::uuid), json::optional("accessToken", &R::accessToken),
                           json::optional("useLinkedAccount", &R::useLinkedAccount));
}

struct LaunchResult {
    std::string sessionId;
    std::string instancePath;  // the canonical instance path
    std::uint32_t pid = 0;
    std::string command;  // the first 800 characters of the masked command text
    // Why a launch that asked for the linked account plays offline; left out otherwise.
    std::optional<std::string> offlineReason;
    // True when it plays offline because the saved sign-in is no longer accepted, so the page
    // asks the player to link again; left out otherwise (never false).
    std::optional<bool> relinkRequired;
};
constexpr auto describe_json(const LaunchResult*) {
    using R = LaunchResult;
    return json::record<R>("LaunchResult", json::required("sessionId", &R::sessionId),
                           json::required("instancePath", &R::instancePath), json::required("pid", &R::pid),
                           json::required("command", &R::command),
                           json::optional_omitted("offlineReason", &R::offlineReason),
                           json::optional_omitted("relinkRequired", &R::relinkRequired));
}

inline constexpr std::string_view kMissingMinecraftVersion =
    "Instance is missing the Minecraft version in tarnwick-pack.json \xE2\x80\x94 re-install the pack or create a "
    "fresh vanilla instance.";

// The answer of a launch that a kill request for its session stopped before its game started.
inline constexpr std::string_view kLaunchStopped = "launch stopped before the game started";

// The pack metadata of the folder, as the listing reads it too; every field absent when the file
// is missing or unusable.
instances::PackSidecar read_pack_meta(const std::filesystem::path& instance);

// `javaPath` when given and not empty; else JAVA_HOME's "bin/java" when that exists; else "java".
std::string resolve_java_executable(const std::optional<std::string>& java_path);
std::string resolve_java_executable(const std::optional<std::string>& java_path,
                                    const std::optional<std::string>& java_home);

// `ramMb` with a floor of 512.
std::uint32_t heap_size_mb(std::uint32_t ram_mb);

// The title when given (even empty), else the folder's own name.
std::string launch_display_name(const instances::PackSidecar& meta, const std::filesystem::path& instance);

struct LaunchRunOptions {
    // The system whose arguments, natives and class path separator the game gets.
    game::OsName os = game::running_os();
    std::chrono::milliseconds request_deadline = net::kDefaultRequestDeadline;
    // How long a Forge or NeoForge installer may run (tests shorten it).
    std::chrono::milliseconds installer_time_bound = kInstallerTimeBound;
    // How long the linked account's renewal may take as a whole (tests shorten it).
    std::chrono::milliseconds renewal_time_bound = kRenewalTimeBound;
};

// From the call until its game is registered, a kill request for the session id stops the launch
// (kLaunchStopped), whichever step it is in: a transfer, the installer, a lock wait.
Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options);
Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                                     const LaunchRunOptions& run);
// The same with the claim on `options.sessionId` already taken, where the call arrived: a kill
// request sent after the call then finds the launch even before its first step has run.
Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                                     const LaunchRunOptions& run, LaunchClaim& claim);

}  // namespace tarnwick::launch
