/*
 * Translates loader kinds to and from their texts and picks one loader out of the four optional
 * versions. The caller's order of kinds decides between several present versions, so the label and
 * the launch can name different loaders for one instance.
 */
#include "instances/loader.hpp"

#include <fmt/format.h>

namespace tarnwick::instances {

std::string_view loader_key(LoaderKind kind) {
    switch (kind) {
        case LoaderKind::forge: return "forge";
        case LoaderKind::neoforge: return "neoforge";
        case LoaderKind::fabric: return "fabric";
        case LoaderKind::quilt: return "quilt";
    }
    // Reached only by a value outside the four kinds; without a default case, compilers can warn
    // when a new kind is left out above.
    return "fabric";
}

std::string_view loader_display_name(LoaderKind kind) {
    switch (kind) {
        case LoaderKind::forge: return "Forge";
        case LoaderKind::neoforge: return "NeoForge";
        case LoaderKind::fabric: return "Fabric";
        case LoaderKind::quilt: return "Quilt";
    }
    return "Fabric";
}

std::optional<LoaderKind> loader_kind_from_key(std::string_view key) {
    for (const auto kind : kLabelLoaderOrder) {
        // Searching through loader_key keeps the spellings in one place. "Fabric" and "vanilla"
        // both give none.
        if (loader_key(kind) == key) return kind;
    }
    return std::nullopt;
}

std::optional<Loader> first_loader(const LoaderVersions& versions, const LoaderOrder& order) {
    for (const auto kind : order) {
        const std::optional<std::string>* version = nullptr;
        switch (kind) {
            case LoaderKind::forge: version = &versions.forge; break;
            case LoaderKind::neoforge: version = &versions.neoforge; break;
            case LoaderKind::fabric: version = &versions.fabric; break;
            case LoaderKind::quilt: version = &versions.quilt; break;
        }
        // With Forge "47.2.0" and Fabric "0.15.11" present, kLabelLoaderOrder yields Forge and
        // kLaunchLoaderOrder yields Fabric. The inner test asks for presence, not for text.
        if (version && *version) return Loader{kind, **version};
    }
    return std::nullopt;
}

std::string loader_label(const Loader& loader) { return fmt::format("{} {}", loader_key(loader.kind), loader.version); }

std::optional<std::string> loader_label(const LoaderVersions& versions) {
    auto loader = first_loader(versions, kLabelLoaderOrder);
    if (!loader) return std::nullopt;
    return loader_label(*loader);
}

}  // namespace tarnwick::instances
