// Fabric and Quilt layered onto a base-game launch plan: the loader's launch profile is fetched
// from its metadata service for the game version, every library it lists is downloaded into the
// shared libraries folder at its Maven path, appended to the class path in profile order, and the
// profile's main class and extra arguments are put into the plan. The two loaders differ only in
// their configuration (addresses, texts, the loader version choice and the library URL rule).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "game/install_progress.hpp"
#include "game/vanilla_install.hpp"
#include "instances/loader.hpp"
#include "json/record.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"

namespace tarnwick::launch {

struct FabricLibrary {
    std::string name;  // Maven coordinate
    std::optional<std::string> url;
    std::optional<std::string> sha1;
};
constexpr auto describe_json(const FabricLibrary*) {
    using R = FabricLibrary;
    return json::record<R>("FabricLibrary", json::required("name", &R::name), json::optional("url", &R::url),
                           json::optional("sha1", &R::sha1));
}

struct FabricArguments {
    std::vector<std::string> game;
    std::vector<std::string> jvm;
};
constexpr auto describe_json(const FabricArguments*) {
    using R = FabricArguments;
    return json::record<R>("FabricArguments", json::with_default("game", &R::game), json::with_default("jvm", &R::jvm));
}

// The launch profile of either loader.
struct FabricProfile {
    std::string id;
    std::optional<std::string> inheritsFrom;
    std::string mainClass;
    std::vector<FabricLibrary> libraries;
    std::optional<FabricArguments> arguments;
};
constexpr auto describe_json(const FabricProfile*) {
    using R = FabricProfile;
    return json::record<R>("FabricProfile", json::with_default("id", &R::id),
                           json::optional("inheritsFrom", &R::inheritsFrom), json::required("mainClass", &R::mainClass),
                           json::with_default("libraries", &R::libraries), json::optional("arguments", &R::arguments));
}

// The library's download address: its own base (`url`, even an empty one) or the loader's
// default repository, then the Maven path. Fabric adds a '/' unless the base ends in one; Quilt
// removes every trailing '/' and adds one.
std::string fabric_library_url(const FabricLibrary& library, std::string_view default_repository);
std::string quilt_library_url(const FabricLibrary& library, std::string_view default_repository);

// The plan with the profile merged in: library paths appended to the class path, the main class
// set, the profile's JVM and game arguments appended to the extra lists.
game::LaunchPlan merge_loader_profile(game::LaunchPlan plan, const FabricProfile& profile,
                                      const std::vector<std::filesystem::path>& library_paths);

// The layer of a Fabric or Quilt `kind` (any other kind is taken as Quilt), through the launch's
// `client`, reporting to `progress` in the "modloader" phase. An empty `loader_version` is chosen
// from the metadata service at every launch. Errors (without the "fabric install: " prefix the
// launch adds): the loader choice's texts; "fabric profile: {}", "fabric profile http: {}",
// "fabric profile parse: {}"; "mkdir libraries: {}"; a refused library name or address; the
// download's text (Quilt alike with its own words). The profile declares no library sizes: each
// library is bounded by `downloads.undeclared_limit`. `downloads.stop` ends any of the step's
// requests where it stands: the loader list, the profile, a library.
Result<game::LaunchPlan> install_loader(instances::LoaderKind kind, net::HttpClient& client, const Settings& settings,
                                        const game::InstallProgress& progress, game::LaunchPlan plan,
                                        std::string_view minecraft_version, std::string_view loader_version,
                                        const net::DownloadControl& downloads = {});

}  // namespace tarnwick::launch
