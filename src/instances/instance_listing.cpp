/*
 * Reports an instance's name, game version, loader and mods. The path is checked and resolved
 * first, and every later read uses the resolved folder. The pack metadata then fills what it can,
 * and the index, when there is one, supplies the mod list and the values still absent. Without an
 * index the "mods" folder is scanned instead, which yields sizes and names but no download
 * addresses or project ids.
 */
#include "instances/instance_listing.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/text.hpp"
#include "instances/instances_root.hpp"
#include "json/read.hpp"
#include "platform/files.hpp"

namespace tarnwick::instances {
namespace {

// The mods folder's "*.jar" entries in the order the system lists them; files and folders alike.
std::vector<ModEntry> scan_mods_folder(const std::filesystem::path& instance) {
    std::vector<ModEntry> mods;
    std::error_code error;
    std::filesystem::directory_iterator entries(instance / "mods", error);
    // A missing or unreadable mods folder gives an empty list, not a failure.
    if (error) return mods;
    // Stepping with an error code avoids the exception a range-based loop could throw; after an
    // error the mods found so far are kept.
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto& entry = *it;
        const auto name = entry.path().filename();
        // "extension" in the file system's sense: a name whose only dot leads has none.
        if (name.extension() != ".jar") continue;
        std::error_code size_error;
        const auto size = entry.is_regular_file(size_error) ? entry.file_size(size_error) : 0;
        const auto relative = entry.path().lexically_relative(instance);
        ModEntry mod;
        mod.path = path_text(relative.empty() ? name : relative);
        mod.fileName = path_text(name);
        // file_size returns the largest possible value on failure, so the error has to be tested
        // before the size is used. A folder named "x.jar" is listed with size 0.
        mod.sizeBytes = size_error ? 0 : size;
        mods.push_back(std::move(mod));
    }
    return mods;
}

}  // namespace

ModrinthIds parse_modrinth_cdn_ids(std::string_view url, std::string_view file_host) {
    const auto marker = fmt::format("{}/data/", file_host);
    const auto at = url.find(marker);
    if (at == std::string_view::npos) return {};
    // With "P1/versions/V1/a.jar" after the marker, the pieces are "P1", "versions", "V1" and
    // "a.jar", giving project "P1" and version "V1". "P1/versions" gives the project alone.
    auto rest = url.substr(at + marker.size());
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        // At least one piece is stored before this exit, so pieces[0] exists below. The exit must
        // precede the step forward: npos + 1 wraps to 0 and the loop would never advance.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    ModrinthIds ids{std::string(pieces[0]), std::nullopt};
    if (pieces.size() >= 3) ids.version = std::string(pieces[2]);
    return ids;
}

bool is_listed_mod(const PackFile& file) {
    if (file.path.size() < 5 || !file.path.starts_with("mods/")) return false;
    // A missing environment, or one without a client side, counts as supported.
    return !(file.env && file.env->client && *file.env->client == "unsupported");
}

ModEntry make_mod_entry(const PackFile& file, std::string_view file_host, PathStyle style) {
    ModEntry entry;
    entry.path = file.path;
    // A path such as "mods/.." has no usable last component and is shown whole.
    entry.fileName = last_path_component(file.path, style).value_or(file.path);
    entry.sizeBytes = file.fileSize;
    if (!file.downloads.empty()) {
        entry.url = file.downloads.front();
        // Only the first download is examined; an address on another host leaves both ids none.
        auto ids = parse_modrinth_cdn_ids(*entry.url, file_host);
        entry.modrinthProjectId = std::move(ids.project);
        entry.modrinthVersionId = std::move(ids.version);
    }
    return entry;
}

Result<InstanceManifest> read_instance_manifest(const Settings& settings, std::string_view instance_path) {
    auto instance = check_instance_path(settings, instance_path);
    if (!instance) return fail(instance.error());
    const auto sidecar = read_pack_sidecar(*instance);
    InstanceManifest answer;
    answer.instancePath = path_text(*instance);
    // Absent metadata is no error: the fields stay none for the index to fill.
    if (sidecar) {
        answer.packName = sidecar->title;
        answer.minecraft = sidecar->minecraft;
        answer.loader = loader_label(loader_versions(*sidecar));
    }
    const auto index_path = find_pack_index(*instance);
    // hasManifest stays false here, which tells a scanned list from an indexed one.
    if (!index_path) {
        answer.mods = scan_mods_folder(*instance);
        return answer;
    }
    auto bytes = platform::read_record_file(*instance, *index_path);
    if (!bytes) return fail(fmt::format("read manifest: {}", bytes.error()));
    // Tested before parsing so that bad bytes are reported as a read error.
    if (!is_valid_utf8(*bytes)) return fail("read manifest: stream did not contain valid UTF-8");
    auto index = json::parse_json_record<PackManifest, ListingView>(*bytes);
    if (!index) return fail(fmt::format("parse manifest: {}", index.error()));
    for (const auto& file : index->files) {
        if (is_listed_mod(file)) answer.mods.push_back(make_mod_entry(file, settings.modrinthFileHost));
    }
    // Metadata wins field by field: with title "A" there and name "B" in the index, the answer is
    // "A".
    if (!answer.packName) answer.packName = index->name;
    if (!answer.minecraft) answer.minecraft = index->dependencies.minecraft;
    if (!answer.loader) answer.loader = loader_label(loader_versions(index->dependencies));
    answer.hasManifest = true;
    return answer;
}

}  // namespace tarnwick::instances
