/*
 * Builds the address of a project's version list, chooses a version and a file from the decoded
 * answer, and drops index entries by path. The choosers scan in the given order and answer
 * pointers into their argument, or null when nothing fits, so the argument must outlive the
 * result.
 */
#include "instances/modrinth_versions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/unicode_text.hpp"
#include "net/http_client.hpp"
#include "net/url_encoding.hpp"

namespace tarnwick::instances {
namespace {}  // namespace

std::string modrinth_versions_url(std::string_view api_base, std::string_view project_id) {
    return fmt::format("{}/project/{}/version", api_base, net::percent_encode_path_segment(project_id));
}

std::optional<std::string> map_modrinth_loader(std::string_view loader_text) {
    const auto lowered = unicode_lowercase(loader_text);
    // "neoforge" contains "forge", so it has to be tried first; the other way round a NeoForge
    // text would come out as "forge".
    for (std::string_view name : {"neoforge", "forge", "fabric", "quilt"}) {
        if (lowered.find(name) != std::string::npos) return std::string(name);
    }
    return std::nullopt;
}

const ModrinthModVersion* find_version_by_id(const std::vector<ModrinthModVersion>& versions, std::string_view id) {
    for (const auto& version : versions) {
        if (version.id == id) return &version;
    }
    return nullptr;
}

const ModrinthModVersion* pick_compatible_version(const std::vector<ModrinthModVersion>& versions,
                                                  const std::optional<std::string>& loader,
                                                  const std::optional<std::string>& mc_version) {
    for (const auto& version : versions) {
        const bool loader_ok = !loader || std::ranges::any_of(version.loaders, [&](const auto& l) {
            return equal_ignoring_ascii_case(l, *loader);
        });
        const bool game_ok = !mc_version ||
                             std::ranges::find(version.game_versions, *mc_version) != version.game_versions.end();
        // Versions without files are passed over, so a later match can still win and
        // pick_primary_file has something to choose from.
        if (loader_ok && game_ok && !version.files.empty()) return &version;
    }
    return nullptr;
}

const ModrinthFile* pick_primary_file(const ModrinthModVersion& version) {
    for (const auto& file : version.files) {
        if (file.primary) return &file;
    }
    return version.files.empty() ? nullptr : &version.files.front();
}

namespace {

// One spelling per place: "./mods//x.jar" is "mods/x.jar". Only "/" separates here and nothing
// else is folded, so a "\\" or a capital letter still names another entry.
std::string normalised_index_path(std::string_view path) {
    std::string joined;
    std::size_t begin = 0;
    // `<=` lets the last piece run: it sets `end` to the size and `begin` one past it, which ends
    // the loop. "./mods//x.jar" yields ".", "mods", "" and "x.jar", of which the second and last
    // are joined. An empty path gives one empty piece and so an empty result.
    while (begin <= path.size()) {
        auto end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const auto piece = path.substr(begin, end - begin);
        if (!piece.empty() && piece != ".") {
            if (!joined.empty()) joined += '/';
            joined += piece;
        }
        begin = end + 1;
    }
    return joined;
}

}  // namespace

void remove_index_entries(nlohmann::json& files, std::string_view path) {
    if (!files.is_array()) return;
    auto& list = files.get_ref<nlohmann::json::array_t&>();
    const auto wanted = normalised_index_path(path);
    std::erase_if(list, [&](const nlohmann::json& entry) {
        // Entries of an unexpected shape stay in the list; without the type checks get_ref would
        // fail on a path that is not a text.
        if (!entry.is_object()) return false;
        const auto found = entry.find("path");
        return found != entry.end() && found->is_string() &&
               normalised_index_path(found->get_ref<const std::string&>()) == wanted;
    });
}

}  // namespace tarnwick::instances
