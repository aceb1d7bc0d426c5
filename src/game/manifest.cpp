/*
 * Scans the versions in order; the pointer returned aims into `manifest` and must not outlive it.
 */
#include "game/manifest.hpp"

namespace tarnwick::game {

const ManifestVersionEntry* find_manifest_version(const VersionManifest& manifest, std::string_view version_id) {
    for (const auto& entry : manifest.versions) {
        if (entry.id == version_id) return &entry;
    }
    return nullptr;
}

}  // namespace tarnwick::game
