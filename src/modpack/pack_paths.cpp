#include "modpack/pack_paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "common/text.hpp"
#include "instances/file_names.hpp"
#include "instances/instances_root.hpp"

namespace tarnwick::modpack {

Result<std::vector<std::string>> pack_path_components(std::string_view path) {
    auto components = instances::split_relative_path(path);
    if (!components && components.error() == instances::RelativePathRefusal::absolute) {
        return fail(fmt::format("Refusing absolute path in pack: {}", path));
    }
    // A pack path names a file: one whose last component is empty or "." names a folder, and the
    // file written there would take the folder's name ("mods/" or "mods/." would become a file
    // named "mods").
    const auto last_separator = path.find_last_of("/\\");
    const auto last = last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
    const bool names_folder = !path.empty() && (last.empty() || last == ".");
    if (components && !names_folder) return std::move(*components);
    return fail(fmt::format("Refusing unsafe path component in pack: {}", path));
}

Result<std::filesystem::path> resolve_pack_path(const std::filesystem::path& instance, std::string_view path) {
    auto components = pack_path_components(path);
    if (!components) return fail(components.error());
    std::filesystem::path target = instance;
    for (const auto& component : *components) target /= component;
    return target;
}

Result<std::filesystem::path> make_folders_within(const std::filesystem::path& instance,
                                                  const std::vector<std::string>& components) {
    namespace fs = std::filesystem;
    fs::path current = instance;
    for (const auto& component : components) {
        const fs::path next = current / component;
        std::error_code error;
        auto status = fs::symlink_status(next, error);
        if (status.type() == fs::file_type::not_found) {
            fs::create_directory(next, error);
            // Someone else may have made it meanwhile: look at what is there now.
            status = fs::symlink_status(next, error);
        }
        if (error) return fail(error.message());
        if (fs::is_symlink(status)) {
            auto resolved = fs::canonical(next, error);
            if (error || !fs::is_directory(resolved, error) || !instances::path_is_within(resolved, instance)) {
                return fail(fmt::format("{} leads outside the instance", path_text(next)));
            }
            current = std::move(resolved);
        } else if (fs::is_directory(status)) {
            current = next;
        } else {
            return fail(std::make_error_code(std::errc::not_a_directory).message());
        }
    }
    return current;
}

}  // namespace tarnwick::modpack
