// Adding a Modrinth mod to an instance and removing a file from one; both keep the pack index
// inside ".tarnwick" in step. Edits of one instance's index within this process take turns, so
// no edit loses another's entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"

namespace tarnwick::instances {

// The arguments of `add_mod_to_instance` and `remove_mod_from_instance`, each one record under
// the key `options`. The readers check JSON shape and type only: nothing is trimmed,
// range-checked or defaulted here, and an empty text is a valid text.
struct AddModOptions {
    std::string instancePath;
    std::string projectId;
    std::optional<std::string> versionId;
    std::optional<std::string> loader;
    std::optional<std::string> mcVersion;
};
constexpr auto describe_json(const AddModOptions*) {
    using R = AddModOptions;
    return json::record<R>("AddModOptions", json::required("instancePath", &R::instancePath),
                           json::required("projectId", &R::projectId), json::optional("versionId", &R::versionId),
                           json::optional("loader", &R::loader), json::optional("mcVersion", &R::mcVersion));
}

struct RemoveModOptions {
    std::string instancePath;
    std::string modPath;
};
constexpr auto describe_json(const RemoveModOptions*) {
    using R = RemoveModOptions;
    return json::record<R>("RemoveModOptions", json::required("instancePath", &R::instancePath),
                           json::required("modPath", &R::modPath));
}

struct ModChangeResult {
    std::string instancePath;
    std::string action;  // "added" or "removed"
    std::string modPath;
    std::string fileName;
    std::uint64_t sizeBytes = 0;
};
constexpr auto describe_json(const ModChangeResult*) {
    using R = ModChangeResult;
    return json::record<R>("ModChangeResult", json::required("instancePath", &R::instancePath),
                           json::required("action", &R::action), json::required("modPath", &R::modPath),
                           json::required("fileName", &R::fileName), json::required("sizeBytes", &R::sizeBytes));
}

// The lock that serialises index edits of one (canonical) instance folder.
std::shared_ptr<std::mutex> instance_index_lock(const std::filesystem::path& instance);

// Downloads the matching version's main file into "mods" (never replacing anything there),
// verifies it against the service's digest, and records it in the pack index.
Result<ModChangeResult> add_mod_to_instance(const Settings& settings, const AddModOptions& options);

// Deletes one file inside the instance and drops its entries from the pack index.
Result<ModChangeResult> remove_mod_from_instance(const Settings& settings, const RemoveModOptions& options);

}  // namespace tarnwick::instances
