// The instances root, the rule every instance path the page sends must pass, and the label that
// names an instance's mod loader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "instances/file_names.hpp"
#include "json/record.hpp"

namespace tarnwick::instances {

// The answer of `instance_dir` and `ensure_instance_dir`.
struct InstanceDirInfo {
    std::string path;     // the root as built (not canonical)
    bool exists = false;  // something is at that path, links followed
};
constexpr auto describe_json(const InstanceDirInfo*) {
    using R = InstanceDirInfo;
    return json::record<R>("InstanceDirInfo", json::required("path", &R::path), json::required("exists", &R::exists));
}

// The launcher data folder joined with "instances", built afresh each time; creates nothing.
std::filesystem::path resolve_instances_dir(const Settings& settings);

// Commands. `instance_dir` never fails; `ensure_instance_dir` creates the root with its parents
// and fails with the system's text alone.
Result<InstanceDirInfo> instance_dir(const Settings& settings);
Result<InstanceDirInfo> ensure_instance_dir(const Settings& settings);

// The canonical instance folder for a path the page sent, or exactly one of (in this order):
//   "instance_path must be absolute"
//   "instance path unreachable: {system text}"
//   "instance path must live under the launcher instance dir"
// Links are resolved on both sides and the paths compared by whole components; the root itself
// passes. Callers use the answer, not the text they were given, from then on.
// The absolute test is the running system's (is_absolute_path_text with host_path_style).
Result<std::filesystem::path> check_instance_path(const Settings& settings, std::string_view instance_path);

// Whether `path` is `folder` or lies below it, by whole components (both taken as they are).
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folder `name` of a (canonical) instance, made when missing, resolved and checked to lie
// inside it, so a planted link cannot redirect what is written there. Errors: "{mkdir_step}: {}",
// "{outside_step}: {folder} leads outside the instance".
Result<std::filesystem::path> folder_inside_instance(const std::filesystem::path& instance, std::string_view name,
                                                     std::string_view mkdir_step, std::string_view outside_step);

}  // namespace tarnwick::instances
