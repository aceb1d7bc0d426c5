/*
 * Carries a base-game plan through the loader step: a small configuration record picks the
 * addresses, texts and two rule functions, and one sequence then runs for either loader. The
 * version is settled first because the profile's address contains it, the profile names the
 * libraries, and the merge needs every library's local path. Each step returns at its first
 * failure with that step's text, so the caller gets either a fully merged plan or an error, while
 * libraries fetched before the failure are not removed here.
 */
#include "launch/loader_layering.hpp"

#include <system_error>

#include <fmt/format.h>

#include "common/folders.hpp"
#include "common/text.hpp"
#include "game/cache_paths.hpp"
#include "game/rules.hpp"
#include "instances/loader_versions.hpp"
#include "json/read.hpp"
#include "net/download.hpp"
#include "net/fetch.hpp"
#include "net/url_encoding.hpp"

namespace tarnwick::launch {
namespace {

constexpr std::string_view kModloaderPhase = "modloader";

using ChooseVersion = Result<std::string> (*)(net::HttpClient&, const Settings&, std::string_view,
                                              const net::StopCheck&);
using LibraryUrl = std::string (*)(const FabricLibrary&, std::string_view);

// The two views point at string literals, so they stay valid in any copy; the addresses are owned
// strings because the repository is put together from a setting and "/".
struct LoaderConfig {
    std::string_view word;     // "fabric": the error prefixes
    std::string_view display;  // "Fabric": the progress details
    std::string metadata_root;
    std::string default_repository;  // ends with '/'
    ChooseVersion choose_version;
    LibraryUrl library_url;
};

// The values are matched to the fields by position. The two texts share a type and so do the two
// addresses, so a swapped pair would still compile.
LoaderConfig loader_config(instances::LoaderKind kind, const Settings& settings) {
    if (kind == instances::LoaderKind::fabric) {
        return {"fabric",
                "Fabric",
                settings.fabricMetaBase,
                settings.mavenCentralBase + "/",
                instances::resolve_fabric_loader_version,
                fabric_library_url};
    }
    return {"quilt",
            "Quilt",
            settings.quiltMetaBase,
            settings.quiltMavenBase + "/",
            instances::resolve_quilt_loader_version,
            quilt_library_url};
}

// With the Maven path "a/b.jar", the bases "m" and "m/" both give "m/a/b.jar", while "m//" keeps
// both its slashes. An empty base gives "/a/b.jar"; it is tested first because back() must not be
// called on an empty view.
std::string maven_library_url(std::string_view base, std::string_view coordinate) {
    const bool joined = !base.empty() && base.back() == '/';
    return fmt::format("{}{}{}", base, joined ? "" : "/", game::resolve_maven_path(coordinate));
}

// The callback may be unset, so reports go through this test instead of calling it directly.
void progress(const game::InstallProgress& report, std::uint64_t current, std::uint64_t total,
              std::string_view detail) {
    if (report) report(kModloaderPhase, current, total, detail);
}

Result<FabricProfile> fetch_profile(net::HttpClient& client, const LoaderConfig& config, std::string_view minecraft,
                                    std::string_view loader, const net::StopCheck& stop) {
    // Both versions come from the instance's own files: as URL segments they are encoded, so
    // neither can turn the request into one for another path.
    const auto url = fmt::format("{}/versions/loader/{}/{}/profile/json", config.metadata_root,
                                 net::percent_encode_path_segment(minecraft), net::percent_encode_path_segment(loader));
    // The parse text serves twice: fetch_body gets it with the other two, and it also prefixes a
    // body that arrived but does not decode as a profile.
    const auto request = fmt::format("{} profile", config.word), status = fmt::format("{} profile http", config.word),
               parse = fmt::format("{} profile parse", config.word);
    auto body = net::fetch_body(client, url, {request, status, parse}, stop);
    if (!body) return fail(body.error());
    auto profile = json::decode_response_body<FabricProfile>(*body);
    if (!profile) return fail(fmt::format("{}: {}", parse, profile.error()));
    return std::move(*profile);
}

}  // namespace

std::string fabric_library_url(const FabricLibrary& library, std::string_view default_repository) {
    return maven_library_url(library.url ? std::string_view(*library.url) : default_repository, library.name);
}

std::string quilt_library_url(const FabricLibrary& library, std::string_view default_repository) {
    // Only the view is shortened, the library's own text stays as it is: "m//" becomes "m" and
    // then "m/" plus the path. A base that is empty or all slashes ends as "/" plus the path.
    std::string_view base = library.url ? std::string_view(*library.url) : default_repository;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return fmt::format("{}/{}", base, game::resolve_maven_path(library.name));
}

// The plan is taken by value and handed back, so a caller can move it in. Entries are not compared
// with those already there: a path that the plan and the loader both list appears twice, the
// plan's own first.
game::LaunchPlan merge_loader_profile(game::LaunchPlan plan, const FabricProfile& profile,
                                      const std::vector<std::filesystem::path>& library_paths) {
    plan.classpath.insert(plan.classpath.end(), library_paths.begin(), library_paths.end());
    plan.main_class_override = profile.mainClass;
    // A profile without arguments leaves both extra lists as they were; the main class is replaced
    // either way.
    if (profile.arguments) {
        plan.extra_jvm_args.insert(plan.extra_jvm_args.end(), profile.arguments->jvm.begin(),
                                   profile.arguments->jvm.end());
        plan.extra_game_args.insert(plan.extra_game_args.end(), profile.arguments->game.begin(),
                                    profile.arguments->game.end());
    }
    return plan;
}

Result<game::LaunchPlan> install_loader(instances::LoaderKind kind, net::HttpClient& client, const Settings& settings,
                                        const game::InstallProgress& report, game::LaunchPlan plan,
                                        std::string_view minecraft_version, std::string_view loader_version,
                                        const net::DownloadControl& downloads) {
    const LoaderConfig config = loader_config(kind, settings);

    // An owned copy, since a chosen version may replace the caller's view.
    std::string version(loader_version);
    if (version.empty()) {
        progress(report, 0, 1, fmt::format("Resolving {} loader", config.display));
        auto chosen = config.choose_version(client, settings, minecraft_version, downloads.stop);
        if (!chosen) return fail(chosen.error());
        version = std::move(*chosen);
    }
    progress(report, 0, 1, fmt::format("Fetching {} loader {}", config.display, version));

    auto profile = fetch_profile(client, config, minecraft_version, version, downloads.stop);
    if (!profile) return fail(profile.error());

    const auto libraries_dir = game::resolve_libraries_dir(launcher_data_dir(settings));
    if (auto made = make_folders(libraries_dir, "mkdir libraries"); !made) return fail(made.error());

    const std::uint64_t total = profile->libraries.size();
    std::vector<std::filesystem::path> library_paths;
    // `i` is also the number of libraries finished so far: three libraries report 0, 1 and 2 of 3
    // before their downloads, and 3 of 3 comes after the loop. An empty list skips the loop and
    // reports 0 of 0.
    for (std::uint64_t i = 0; i < total; ++i) {
        const auto& library = profile->libraries[i];
        // Built from the name before that is checked, but neither the address nor the path is used
        // until both checks below have passed.
        const auto url = config.library_url(library, config.default_repository);
        // The profile is downloaded data: its names stay inside the libraries folder and its
        // addresses are web addresses, as for the base game's libraries.
        auto relative = game::checked_relative_path(game::resolve_maven_path(library.name), "loader library path");
        if (!relative) return fail(relative.error());
        if (auto allowed = game::checked_download_url(url, "loader library"); !allowed) return fail(allowed.error());
        const auto local = libraries_dir / *relative;

        progress(report, i, total, library.name);
        // A view into `profile`, which outlives the download; it stays empty when the profile
        // gives no hash.
        std::optional<std::string_view> sha1;
        if (library.sha1) sha1 = *library.sha1;
        if (auto fetched = net::download_to_file(client, url, local, sha1, std::nullopt, downloads); !fetched) {
            return fail(fetched.error());
        }
        // Added only after its download succeeded, in profile order, which becomes the class path
        // order.
        library_paths.push_back(local);
    }
    progress(report, total, total, fmt::format("{} loader ready", config.display));
    return merge_loader_profile(std::move(plan), *profile, library_paths);
}

}  // namespace tarnwick::launch
