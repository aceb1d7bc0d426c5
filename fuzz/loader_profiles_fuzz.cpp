// The mod loaders' documents: the Fabric and Quilt launch profiles and loader lists as their
// services answer them, and the Forge and NeoForge profiles their installers leave on disk. Every
// library path they name stays inside the libraries folder; addresses and the loader choice follow
// their rules.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "game/cache_paths.hpp"
#include "game/rules.hpp"
#include "game/vanilla_install.hpp"
#include "instances/loader_versions.hpp"
#include "json/read.hpp"
#include "launch/forge_profile.hpp"
#include "launch/loader_layering.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using fuzzing::as_text;

// The trailing slash matters: joining it carelessly with a path would give a double slash, which
// the Quilt check looks for.
constexpr std::string_view kRepository = "https://repository.invalid/maven/";
constexpr game::OsName kSystems[] = {game::OsName::osx, game::OsName::linux, game::OsName::windows};

// Checks the addresses of every library, but gathers only the accepted paths, since those are what
// the merge receives.
void check_fabric_profile(std::string_view input) {
    const auto profile = json::decode_response_body<launch::FabricProfile>(input);
    if (!profile) {
        FUZZ_CHECK(profile.error() == "error decoding response body", input);
        return;
    }
    std::vector<fs::path> paths;
    for (const auto& library : profile->libraries) {
        const auto maven = game::resolve_maven_path(library.name);
        const auto quilt = launch::quilt_library_url(library, kRepository);
        FUZZ_CHECK(quilt.ends_with("/" + maven), input);
        const auto base = std::string_view(quilt).substr(0, quilt.size() - maven.size() - 1);
        FUZZ_CHECK(!base.ends_with('/'), input);
        FUZZ_CHECK(launch::fabric_library_url(library, kRepository).ends_with(maven), input);
        const auto relative = game::checked_relative_path(maven, "loader library path");
        // A refused path is a valid outcome, and leaving it out keeps the count of paths right for
        // the merge check.
        if (!relative) continue;
        paths.push_back(fs::path("/libraries") / *relative);
        FUZZ_CHECK(fuzzing::lexically_within(paths.back(), "/libraries"), input);
    }
    game::LaunchPlan plan;
    // One entry beforehand shows whether the merge keeps what was there: with two accepted
    // libraries the result must hold 1 + 2 entries. Repeated library paths count each time, so the
    // merge may not drop duplicates.
    plan.classpath = {"/cache/versions/v/v.jar"};
    const auto merged = launch::merge_loader_profile(plan, *profile, paths);
    FUZZ_CHECK(merged.classpath.size() == plan.classpath.size() + paths.size(), input);
    FUZZ_CHECK(merged.main_class_override == profile->mainClass, input);
}

void check_loader_list(std::string_view input) {
    const auto entries = json::decode_response_body<std::vector<instances::LoaderEntry>>(input);
    // A list that does not decode is passed over without looking at its error text.
    if (!entries) return;
    const auto fabric = instances::pick_fabric_loader(*entries);
    const auto quilt = instances::pick_quilt_loader(*entries);
    FUZZ_CHECK(fabric.has_value() == !entries->empty() && quilt.has_value() == !entries->empty(), input);
    if (entries->empty()) return;
    // Both rules are worked out again here, each taking the first match in list order. For
    // "0.3-beta" marked stable followed by "0.2" not marked, Fabric gets "0.3-beta" and Quilt
    // "0.2". With no match, either rule falls back to the first entry, which exists because empty
    // lists have returned by now.
    std::optional<std::string> stable, plain;
    for (const auto& entry : *entries) {
        const auto& version = entry.loader.version;
        if (!stable && entry.loader.stable) stable = version;
        // A plain substring search, sensitive to case, so "rc" anywhere in the version rules it
        // out.
        if (!plain && version.find("beta") == std::string::npos && version.find("rc") == std::string::npos)
            plain = version;
    }
    FUZZ_CHECK(*fabric == stable.value_or(entries->front().loader.version), input);
    FUZZ_CHECK(*quilt == plain.value_or(entries->front().loader.version), input);
}

void check_forge_profile(std::string_view input) {
    // The reader takes a path, so the input goes through a scratch file that each run writes anew.
    const auto file = fuzzing::scratch_folder() / "forge-profile.json";
    fuzzing::write_file(file, input);
    const auto profile = launch::read_forge_profile(file);
    if (!profile) {
        FUZZ_CHECK(profile.error().starts_with("parse forge profile: ") ||
                       profile.error().starts_with("read forge profile: "),
                   input);
        return;
    }
    const fs::path libraries = "/libraries";
    for (const auto& library : profile->libraries) {
        // Either outcome is checked: a path must lie below the folder, and a refusal must name
        // itself as one.
        const auto path = launch::forge_library_path(libraries, library);
        if (path) FUZZ_CHECK(fuzzing::lexically_within(*path, libraries), input);
        else FUZZ_CHECK(path.error().starts_with("refused forge library path \""), input);
        (void)launch::forge_library_url(library, kRepository);
        (void)launch::forge_library_has_download_url(library);
        (void)launch::forge_library_sha1(library);
        (void)launch::forge_library_size(library);
    }
    if (profile->arguments) {
        // Conditions can depend on the system, so the same arguments are flattened for each of the
        // three.
        for (const auto os : kSystems) {
            const auto game_args = launch::flatten_profile_arguments(profile->arguments->game, os);
            const auto jvm_args = launch::flatten_profile_arguments(profile->arguments->jvm, os);
            // Every element gives at most the texts it holds: a text one, a conditional one its values.
            std::size_t most = 0;
            // For a text, an object whose value is a list of two, and an object with a single
            // value, the bound is 1 + 2 + 1 = 4. An object without a value adds nothing. It is
            // only an upper bound, because a condition that does not hold may drop its texts.
            for (const auto& value : profile->arguments->game) {
                if (value.is_string()) ++most;
                else if (value.is_object() && value.contains("value"))
                    most += value["value"].is_array() ? value["value"].size() : 1;
            }
            FUZZ_CHECK(game_args.size() <= most, input);
            (void)jvm_args;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = as_text(data, size);
    check_fabric_profile(input);
    check_loader_list(input);
    check_forge_profile(input);
    return 0;
}
