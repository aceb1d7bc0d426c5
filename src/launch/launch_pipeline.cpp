#include "launch/launch_pipeline.hpp"

#include <fmt/format.h>

#include "auth/account_cache.hpp"
#include "common/relative_paths.hpp"
#include "common/text.hpp"
#include "game/cache_paths.hpp"
#include "game/vanilla_install.hpp"
#include "instances/instances_root.hpp"
#include "launch/forge_install.hpp"
#include "launch/game_sessions.hpp"
#include "launch/java_detection.hpp"
#include "launch/launch_arguments.hpp"
#include "launch/launch_events.hpp"
#include "launch/launch_player.hpp"
#include "launch/loader_layering.hpp"
#include "platform/environment.hpp"

namespace tarnwick::launch {
namespace {

void system_line(const EventSink& app, std::string_view session_id, std::string_view line) {
    emit_launch_line(app, session_id, LineKind::system, line);
}

std::optional<std::string> java_home_value() {
    auto value = platform::environment_variable("JAVA_HOME");
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// The console line that announces the loader's layering.
std::string layering_announcement(const instances::Loader& loader, std::string_view minecraft) {
    switch (loader.kind) {
        case instances::LoaderKind::forge:
        case instances::LoaderKind::neoforge:
            return fmt::format("Layering {} {} on top of MC {} (installer may take ~30 s the first time)\xE2\x80\xA6",
                               instances::loader_display_name(loader.kind), loader.version, minecraft);
        case instances::LoaderKind::fabric:
        case instances::LoaderKind::quilt: break;
    }
    return fmt::format("Layering {} loader {} on top of MC {}\xE2\x80\xA6", instances::loader_display_name(loader.kind),
                       loader.version, minecraft);
}

// Whether a version from the pack metadata may name one folder. A drive in it stays allowed: the
// loaders' versions are only joined after a prefix ("neoforge-{}"), and the base game's folder
// is named by the manifest's id, which the cache rule checks.
bool is_plain_pack_version(std::string_view version) { return is_plain_name(version, DriveNames::allowed); }

Result<game::LaunchPlan> layer_loader(const instances::Loader& loader, const EventSink& app,
                                      std::string_view session_id, net::HttpClient& client, const Settings& settings,
                                      const game::InstallProgress& progress, game::LaunchPlan plan,
                                      std::string_view minecraft, std::string_view java, const LaunchRunOptions& run,
                                      const net::DownloadControl& downloads) {
    switch (loader.kind) {
        case instances::LoaderKind::fabric:
        case instances::LoaderKind::quilt:
            return install_loader(loader.kind, client, settings, progress, std::move(plan), minecraft, loader.version,
                                  downloads);
        case instances::LoaderKind::forge:
        case instances::LoaderKind::neoforge: break;
    }
    // The version names the installer's jar, its cache folder and its address; a pack's metadata
    // must not steer those elsewhere. An empty one stays allowed: it names nothing outside.
    if (!loader.version.empty() && !is_plain_pack_version(loader.version)) {
        return fail(fmt::format("refused {} version \"{}\" from tarnwick-pack.json: a version must be one plain name",
                                instances::loader_display_name(loader.kind), lossy_utf8(loader.version)));
    }
    const ForgeInstallOptions options{run.os, run.installer_time_bound, kInstallerSizeCap, downloads,
                                      [&](std::string_view line) { system_line(app, session_id, line); }};
    const InstallerOutputLine output_line = [&](std::string_view line) {
        emit_installer_output_line(app, session_id, line);
    };
    if (loader.kind == instances::LoaderKind::forge) {
        return install_forge(client, settings, progress, output_line, minecraft, loader.version, java, std::move(plan),
                             options);
    }
    return install_neoforge(client, settings, progress, output_line, loader.version, java, std::move(plan), options);
}

// The player of the options, or the linked account when they ask for it; a renewal that the
// launch's stop cuts short leaves `claim` stopped.
LaunchPlayer choose_player(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                           const LaunchRunOptions& run, const LaunchClaim& claim) {
    if (!options.useLinkedAccount.value_or(false)) {
        return offline_player(options.username, options.uuid, options.accessToken);
    }
    LinkedAccountUse use;
    use.keys = auth::account_key_stores(settings);
    use.stop = [&claim] { return claim.stopped(); };
    use.renewal_bound = run.renewal_time_bound;
    use.on_renewal = [&] { system_line(app, options.sessionId, kRenewingSignInLine); };
    return linked_account_player(settings, options.username, use);
}

// The steps after the session check, up to the game's start. `claim` stops them when a kill
// request for the session comes first.
Result<LaunchResult> prepare_and_start(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                                       const LaunchRunOptions& run, const std::filesystem::path& instance,
                                       LaunchClaim& claim) {
    // A kill request that came before the first step: nothing is shown or fetched for it.
    if (claim.stopped()) return fail(std::string(kLaunchStopped));
    const std::string& session_id = options.sessionId;
    const std::string java = resolve_java_executable(options.javaPath);
    const std::uint32_t heap_mb = heap_size_mb(options.ramMb);

    const auto meta = read_pack_meta(instance);
    if (!meta.minecraft) return fail(std::string(kMissingMinecraftVersion));
    const std::string& minecraft = *meta.minecraft;
    const std::string label = instances::loader_label(instances::loader_versions(meta)).value_or("vanilla");

    system_line(app, session_id,
                fmt::format("Launching: {} ({} \xC2\xB7 MC {})", launch_display_name(meta, instance), label,
                            minecraft));
    system_line(app, session_id, fmt::format("Java: {}", java));
    system_line(app, session_id, fmt::format("Memory: {} MB heap", heap_mb));
    const LaunchPlayer player = choose_player(settings, app, options, run, claim);
    if (claim.stopped()) return fail(std::string(kLaunchStopped));
    for (const auto& note : player.notes) system_line(app, session_id, note);
    if (player.offline_reason) system_line(app, session_id, offline_start_line(*player.offline_reason));
    if (player.shown_name && !player.shown_name->empty()) {
        system_line(app, session_id, fmt::format("Player: {}", *player.shown_name));
    }
    system_line(app, session_id, "Ensuring Minecraft client + libraries + assets are cached\xE2\x80\xA6");

    // The version names a folder of the shared cache; a pack's metadata must not steer that
    // elsewhere. An empty one goes on to be reported as not found.
    if (!minecraft.empty() && !is_plain_pack_version(minecraft)) {
        return fail(
            fmt::format("mc install: refused Minecraft version \"{}\" from tarnwick-pack.json: a version must "
                        "be one plain name",
                        lossy_utf8(minecraft)));
    }
    // One connection pool serves the base game and the loader.
    auto client = net::build_install_http_client(settings, run.request_deadline);
    if (!client) return fail(fmt::format("mc install: {}", client.error()));
    const game::InstallProgress progress = launch_install_progress(app, session_id);
    // Every transfer of the launch ends where it stands once the launch is stopped.
    const net::DownloadControl downloads{net::kUndeclaredSizeLimit, [&claim] { return claim.stopped(); }};
    game::VanillaInstallOptions install_options;
    install_options.os = run.os;
    install_options.downloads = downloads;
    auto plan = game::ensure_vanilla_installed(*client, settings, minecraft, progress, install_options);
    if (!plan) return fail(fmt::format("mc install: {}", plan.error()));
    if (claim.stopped()) return fail(std::string(kLaunchStopped));

    if (auto loader = instances::first_loader(instances::loader_versions(meta), instances::kLaunchLoaderOrder)) {
        system_line(app, session_id, layering_announcement(*loader, minecraft));
        auto layered = layer_loader(*loader, app, session_id, *client, settings, progress, std::move(*plan), minecraft,
                                    java, run, downloads);
        if (!layered) return fail(fmt::format("{} install: {}", instances::loader_key(loader->kind), layered.error()));
        plan = std::move(layered);
    }

    system_line(app, session_id, "Minecraft cache ready. Building launch command\xE2\x80\xA6");

    const std::string class_path = class_path_text(plan->classpath, run.os);
    const PlaceholderMap map = build_placeholder_map(*plan, instance, player.identity, class_path, settings.msClientId,
                                                     game::resolve_libraries_dir(launcher_data_dir(settings)), run.os);
    auto command = build_launch_command(build_version_arguments(plan->version_json, run.os, map), *plan, map,
                                        class_path, heap_mb, java, player.secret);
    system_line(app, session_id, fmt::format("Spawning: {}", utf8_prefix_bytes(command.shown, kSpawningLineBytes)));

    if (claim.stopped()) return fail(std::string(kLaunchStopped));
    auto pid = start_game_session(app, session_id, java, command.arguments, instance, player.secret, &claim);
    if (!pid) return fail(pid.error());

    return LaunchResult{session_id,
                        path_text(instance),
                        *pid,
                        std::string(utf8_prefix_characters(command.shown, kResultCommandCharacters)),
                        player.offline_reason,
                        player.relink_required ? std::optional(true) : std::nullopt};
}

}  // namespace

instances::PackSidecar read_pack_meta(const std::filesystem::path& instance) {
    return instances::read_pack_sidecar(instance).value_or(instances::PackSidecar{});
}

std::string resolve_java_executable(const std::optional<std::string>& java_path,
                                    const std::optional<std::string>& java_home) {
    if (java_path && !java_path->empty()) return *java_path;
    if (java_home) {
        std::string candidate = java_home_executable(*java_home);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(candidate), error)) return candidate;
    }
    return "java";
}

std::string resolve_java_executable(const std::optional<std::string>& java_path) {
    return resolve_java_executable(java_path, java_home_value());
}

std::uint32_t heap_size_mb(std::uint32_t ram_mb) { return ram_mb >= 513 ? ram_mb : 512; }

std::string launch_display_name(const instances::PackSidecar& meta, const std::filesystem::path& instance) {
    if (meta.title) return *meta.title;
    return path_text(instance.filename());
}

Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options) {
    return launch_instance(settings, app, options, LaunchRunOptions{});
}

Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                                     const LaunchRunOptions& run) {
    LaunchClaim claim(options.sessionId);
    return launch_instance(settings, app, options, run, claim);
}

Result<LaunchResult> launch_instance(const Settings& settings, const EventSink& app, const LaunchOptions& options,
                                     const LaunchRunOptions& run, LaunchClaim& claim) {
    const std::string& session_id = options.sessionId;

    auto instance = instances::check_instance_path(settings, options.instancePath);
    if (!instance) return fail(instance.error());

    // Reserves nothing: two overlapping launches under one id may both pass, and the later
    // registration then replaces (and stops) the earlier game.
    if (is_session_registered(session_id)) return fail(fmt::format("session {} already running", session_id));

    auto started = prepare_and_start(settings, app, options, run, *instance, claim);
    // A step that the stop cut short fails with its own text; the stop is the answer.
    if (!started && claim.stopped()) return fail(std::string(kLaunchStopped));
    return started;
}

}  // namespace tarnwick::launch
