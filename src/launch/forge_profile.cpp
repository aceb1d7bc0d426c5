/*
 * Turns the version description on disk into a ForgeProfile and answers, from that record, where
 * each library comes from and goes to and which arguments apply. The functions share no state:
 * read_forge_profile produces the record, and the others compute from what they are handed. The
 * library functions all look at the artifact first through artifact_of, and address and path fall
 * back to the Maven name when it gives none. Both loaders' file locations go through
 * version_json_path, so they differ only in the id.
 */
#include "launch/forge_profile.hpp"

#include <fmt/format.h>

#include "game/cache_paths.hpp"
#include "json/read.hpp"
#include "platform/files.hpp"

namespace tarnwick::launch {
namespace {

// Installed version descriptions are tens of kilobytes; this only stops a planted endless file.
constexpr std::size_t kForgeProfileLimit = std::size_t{64} << 20;

// Folds two optional levels into one pointer, null when either is missing. The pointer leads into
// `library`, so it is good only while that object lives unchanged.
const ForgeArtifact* artifact_of(const ForgeLibrary& library) {
    if (!library.downloads || !library.downloads->artifact) return nullptr;
    return &*library.downloads->artifact;
}

// The id names both the folder and the file: "1.20.1" with "47.2.0" gives
// versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json.
std::filesystem::path version_json_path(const std::filesystem::path& cache_dir, const std::string& id) {
    return cache_dir / "versions" / id / (id + ".json");
}

// Whether an argument object's rules let it through; rules that do not read stop it.
bool rules_allow(const nlohmann::json& object, game::OsName os) {
    const auto rules = object.find("rules");
    // Missing rules, or rules that are not a list, leave the argument unconditional.
    if (rules == object.end() || !rules->is_array()) return true;
    auto read = json::json_value_to_record<std::vector<game::Rule>>(*rules);
    return read && game::evaluate_rules(*read, os);
}

}  // namespace

Result<ForgeProfile> read_forge_profile(const std::filesystem::path& path) {
    auto bytes = platform::read_regular_file(path, kForgeProfileLimit);
    if (!bytes) return fail(fmt::format("read forge profile: {}", bytes.error()));
    auto profile = json::parse_json_record<ForgeProfile>(*bytes);
    if (!profile) return fail(fmt::format("parse forge profile: {}", profile.error()));
    return profile;
}

std::filesystem::path forge_version_json_path(const std::filesystem::path& cache_dir,
                                              std::string_view minecraft_version, std::string_view forge_version) {
    return version_json_path(cache_dir, fmt::format("{}-forge-{}", minecraft_version, forge_version));
}

std::filesystem::path neoforge_version_json_path(const std::filesystem::path& cache_dir,
                                                 std::string_view neoforge_version) {
    return version_json_path(cache_dir, fmt::format("neoforge-{}", neoforge_version));
}

std::string forge_library_url(const ForgeLibrary& library, std::string_view default_repository) {
    // An empty artifact address falls through to a composed one, so a caller that must tell
    // installer-written files apart asks forge_library_has_download_url.
    if (const auto* artifact = artifact_of(library); artifact && artifact->url && !artifact->url->empty()) {
        return *artifact->url;
    }
    std::string_view base = library.url ? std::string_view(*library.url) : default_repository;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return fmt::format("{}/{}", base, game::resolve_maven_path(library.name));
}

Result<std::filesystem::path> forge_library_path(const std::filesystem::path& libraries_dir,
                                                 const ForgeLibrary& library) {
    const auto* artifact = artifact_of(library);
    // Path and address fall back independently: an artifact with a url but no path is still stored
    // under its Maven path.
    const std::string relative = artifact && artifact->path ? *artifact->path : game::resolve_maven_path(library.name);
    // The installer's file is downloaded data like any other: its paths stay in the folder.
    auto checked = game::checked_relative_path(relative, "forge library path");
    if (!checked) return fail(checked.error());
    return libraries_dir / *checked;
}

// The view points into `library`, which must outlive it.
std::optional<std::string_view> forge_library_sha1(const ForgeLibrary& library) {
    const auto* artifact = artifact_of(library);
    if (!artifact || !artifact->sha1) return std::nullopt;
    return *artifact->sha1;
}

std::optional<std::uint64_t> forge_library_size(const ForgeLibrary& library) {
    const auto* artifact = artifact_of(library);
    // Zero becomes "no size", so that it is not taken for a limit of zero bytes.
    if (!artifact || artifact->size == 0) return std::nullopt;
    return artifact->size;
}

bool forge_library_has_download_url(const ForgeLibrary& library) {
    const auto* artifact = artifact_of(library);
    // Once there is an artifact, only its own url counts; the library's base `url` is not
    // consulted.
    if (artifact) return artifact->url && !artifact->url->empty();
    return true;
}

std::vector<std::string> flatten_profile_arguments(const std::vector<nlohmann::json>& values, game::OsName os) {
    std::vector<std::string> texts;
    for (const auto& element : values) {
        if (element.is_string()) {
            texts.push_back(element.get<std::string>());
            continue;
        }
        if (!element.is_object() || !rules_allow(element, os)) continue;
        const auto value = element.find("value");
        if (value == element.end()) continue;
        if (value->is_string()) {
            texts.push_back(value->get<std::string>());
        } else if (value->is_array()) {
            for (const auto& item : *value) {
                // Items are judged one by one: ["--a", 5, "b"] gives "--a" and "b", still as
                // separate arguments in order.
                if (item.is_string()) texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

}  // namespace tarnwick::launch
