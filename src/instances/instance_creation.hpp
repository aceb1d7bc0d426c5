// Creating an empty plain, Fabric or Quilt instance under the instances root. Nothing of the
// game or the loader is fetched: the first launch installs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"

namespace tarnwick::instances {

// The arguments of `create_vanilla_instance`: one record under the key `options`, checked for
// JSON shape and type only (an empty text is a valid text).
struct CreateVanillaOptions {
    std::string name;
    std::string mcVersion;
    std::optional<std::string> loader;         // "vanilla" is applied by instance creation
    std::optional<std::string> loaderVersion;  // chosen by instance creation when empty
};
constexpr auto describe_json(const CreateVanillaOptions*) {
    using R = CreateVanillaOptions;
    return json::record<R>("CreateVanillaOptions", json::required("name", &R::name),
                           json::required("mcVersion", &R::mcVersion), json::optional("loader", &R::loader),
                           json::optional("loaderVersion", &R::loaderVersion));
}

struct CreatedInstance {
    std::string instancePath;  // the root as built joined with the folder name
    std::string packName;
    std::string minecraftVersion;
    std::optional<std::string> loader;  // "fabric {}" / "quilt {}"; none for the plain game
};
constexpr auto describe_json(const CreatedInstance*) {
    using R = CreatedInstance;
    return json::record<R>("CreatedInstance", json::required("instancePath", &R::instancePath),
                           json::required("packName", &R::packName),
                           json::required("minecraftVersion", &R::minecraftVersion),
                           json::optional("loader", &R::loader));
}

// "{sanitised name} ({loader})", or the sanitised "{loader}-{game version}" when the name
// sanitises to nothing: always one plain, portable folder name.
std::string instance_folder_name(std::string_view name, std::string_view loader, std::string_view mc_version);

// The command. Errors, in the order they can arise: "mkdir base: {}", "Loader '{}' not supported
// in instance creator — Forge / NeoForge packs come from Browse for now.", "http client: {}", the
// loader choice's texts, "Instance folder already exists: {}", "mkdir instance: {}",
// "write pack meta: {}".
Result<CreatedInstance> create_vanilla_instance(const Settings& settings, const CreateVanillaOptions& options);

}  // namespace tarnwick::instances
