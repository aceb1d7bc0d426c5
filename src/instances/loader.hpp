// A mod loader as an instance names it: its kind and its version text. The pack metadata keeps it
// as four optional keys ("forge", "neoforge", "fabric", "quilt"); where more than one is present,
// one of them is taken by a fixed order of kinds. The label (listing, creation, the launch's
// first console line) and the loader the launch layers use two different orders, both below.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::instances {

enum class LoaderKind { forge, neoforge, fabric, quilt };

struct Loader {
    LoaderKind kind = LoaderKind::fabric;
    std::string version;
};

using LoaderOrder = std::array<LoaderKind, 4>;

// The label names the first present of Forge, NeoForge, Fabric, Quilt.
inline constexpr LoaderOrder kLabelLoaderOrder = {LoaderKind::forge, LoaderKind::neoforge, LoaderKind::fabric,
                                                  LoaderKind::quilt};
// The launch layers the first present of Fabric, Forge, NeoForge, Quilt.
inline constexpr LoaderOrder kLaunchLoaderOrder = {LoaderKind::fabric, LoaderKind::forge, LoaderKind::neoforge,
                                                   LoaderKind::quilt};

// "forge", "neoforge", "fabric", "quilt": the pack metadata's key and the label's word.
std::string_view loader_key(LoaderKind kind);
// "Forge", "NeoForge", "Fabric", "Quilt".
std::string_view loader_display_name(LoaderKind kind);
// The kind whose key is exactly `key`.
std::optional<LoaderKind> loader_kind_from_key(std::string_view key);

// The four optional versions of an instance (an empty version counts as present).
struct LoaderVersions {
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric;
    std::optional<std::string> quilt;
};

// The first loader present in `order`; none when no version is present.
std::optional<Loader> first_loader(const LoaderVersions& versions, const LoaderOrder& order);

// "{key} {version}", e.g. "fabric 0.15.11".
std::string loader_label(const Loader& loader);
// The label of the first loader present in kLabelLoaderOrder; none when there is none.
std::optional<std::string> loader_label(const LoaderVersions& versions);

}  // namespace tarnwick::instances
