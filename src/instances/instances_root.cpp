/*
 * Locates the instances root and decides whether a path lies inside it or inside one instance. The
 * two checking functions resolve links first and then hand the result to path_is_within, which
 * compares text only and touches no disk. That order matters, since an unresolved link or ".."
 * would make the comparison meaningless. What they return is the resolved path.
 */
#include "instances/instances_root.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"

namespace tarnwick::instances {
namespace {

// The components of a path without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> whole_components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path) {
        // "/a/b/" iterates as "/", "a", "b" and an empty part; kept, that part would stop "/a/b"
        // from matching it.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::filesystem::path resolve_instances_dir(const Settings& settings) {
    return launcher_data_dir(settings) / "instances";
}

Result<InstanceDirInfo> instance_dir(const Settings& settings) {
    const auto root = resolve_instances_dir(settings);
    std::error_code error;
    const bool exists = std::filesystem::exists(root, error);
    // A root that cannot be examined is reported as not existing.
    return InstanceDirInfo{path_text(root), exists && !error};
}

Result<InstanceDirInfo> ensure_instance_dir(const Settings& settings) {
    const auto root = resolve_instances_dir(settings);
    std::error_code error;
    std::filesystem::create_directories(root, error);
    // Only the error is tested, because create_directories also returns false when the folder was
    // there already.
    if (error) return fail(error.message());
    return InstanceDirInfo{path_text(root), true};
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto inner = whole_components(path);
    const auto outer = whole_components(folder);
    // Also keeps inner[i] within range in the loop below.
    if (inner.size() < outer.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        // Comparing components keeps "/r/ab" out of "/r/a", which a plain text prefix would let
        // in. Case is not folded.
        if (inner[i].native() != outer[i].native()) return false;
    }
    return true;
}

Result<std::filesystem::path> folder_inside_instance(const std::filesystem::path& instance, std::string_view name,
                                                     std::string_view mkdir_step, std::string_view outside_step) {
    const auto folder = instance / name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(fmt::format("{}: {}", mkdir_step, error.message()));
    // canonical needs an existing path, so the folder is made first. The comparison below holds
    // only if `instance` is canonical too.
    auto resolved = std::filesystem::canonical(folder, error);
    if (error) return fail(fmt::format("{}: {}", mkdir_step, error.message()));
    if (!path_is_within(resolved, instance)) {
        return fail(fmt::format("{}: {} leads outside the instance", outside_step, path_text(folder)));
    }
    return resolved;
}

Result<std::filesystem::path> check_instance_path(const Settings& settings, std::string_view instance_path) {
    if (!is_absolute_path_text(instance_path, host_path_style)) return fail("instance_path must be absolute");
    std::error_code error;
    auto root = resolve_instances_dir(settings);
    // A root that cannot be resolved stays as built, so the caller hears about the instance path
    // and not the root.
    if (auto canonical_root = std::filesystem::canonical(root, error); !error) root = std::move(canonical_root);
    // A NUL would end the path early for the system, so the checked path would not be the one named.
    if (instance_path.find('\0') != std::string_view::npos) {
        return fail("instance path unreachable: the path contains a NUL character");
    }
    // Resolves links and ".." before the comparison, and fails when nothing exists at the path.
    auto canonical = std::filesystem::canonical(std::filesystem::path(instance_path), error);
    if (error) return fail(fmt::format("instance path unreachable: {}", error.message()));
    if (!path_is_within(canonical, root)) return fail("instance path must live under the launcher instance dir");
    return canonical;
}

}  // namespace tarnwick::instances
