/*
 * Creates an instance folder under the instances root and describes it on disk. Arguments and
 * loader version are settled first, because a refused loader or a failed version lookup must not
 * leave a half-made folder behind. The folder name is then derived, the folder made exclusively,
 * and the metadata and the initial index written into it. From the moment the folder exists, only
 * a failed metadata write undoes it. The loader travels as a lowercase key, which decides the
 * version lookup, the metadata field and the label.
 */
#include "instances/instance_creation.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/folders.hpp"
#include "common/text.hpp"
#include "common/unicode_text.hpp"
#include "instances/file_names.hpp"
#include "instances/instances_root.hpp"
#include "instances/loader.hpp"
#include "instances/loader_versions.hpp"
#include "instances/pack_files.hpp"
#include "net/http_client.hpp"

namespace tarnwick::instances {
namespace {

// `loader` is none for the plain game, else Fabric or Quilt.
Result<std::optional<std::string>> choose_loader_version(const Settings& settings, std::optional<LoaderKind> loader,
                                                         const CreateVanillaOptions& options) {
    // Success holding no version is the plain game's answer, distinct from a failed lookup.
    if (!loader) return std::optional<std::string>();
    // A given version is taken unchecked and without a request; an empty text counts as not given.
    if (options.loaderVersion && !options.loaderVersion->empty()) return options.loaderVersion;
    auto client = net::build_install_http_client(settings);
    if (!client) return fail(fmt::format("http client: {}", client.error()));
    // Everything but Fabric goes to the Quilt lookup, so a further loader accepted by
    // create_vanilla_instance needs its own branch here.
    auto version = *loader == LoaderKind::fabric ? resolve_fabric_loader_version(*client, settings, options.mcVersion)
                                                 : resolve_quilt_loader_version(*client, settings, options.mcVersion);
    if (!version) return fail(version.error());
    return std::optional<std::string>(std::move(*version));
}

WrittenPackMeta pack_metadata(const std::string& loader, const std::optional<std::string>& loader_version,
                              const std::string& name, const std::string& mc_version) {
    WrittenPackMeta meta;
    meta.installed_at = unix_seconds_text();
    meta.minecraft = mc_version;
    meta.slug = fmt::format("{}-{}", loader, mc_version);
    meta.title = name;
    // For the plain game neither field is set, so a label built from this metadata is none.
    if (loader == "fabric") meta.fabric = loader_version;
    if (loader == "quilt") meta.quilt = loader_version;
    return meta;
}

// The loader is not among the dependencies: read_instance_manifest takes it from the metadata
// before it looks at the index. The double braces make "dependencies" an object; a single pair
// would give a two-element array.
nlohmann::json initial_pack_index(const std::string& name, const std::string& mc_version) {
    return {
        {"dependencies", {{"minecraft", mc_version}}},
        {"files", nlohmann::json::array()},
        {"formatVersion", 1},
        {"game", "minecraft"},
        {"name", name},
        {"versionId", "1.0.0"},
    };
}

}  // namespace

std::string instance_folder_name(std::string_view name, std::string_view loader, std::string_view mc_version) {
    const auto sanitised = sanitize_file_name(name);
    if (!sanitised.empty()) {
        // A long name gives way to the loader suffix, so the whole stays within the limit.
        const auto suffix = fmt::format(" ({})", loader);
        // For "fabric" the suffix " (fabric)" takes 9 bytes and leaves 246 for the name. The min
        // keeps the unsigned subtraction from wrapping if a suffix were longer than the limit.
        const auto room = kFileNameLimit - std::min(kFileNameLimit, suffix.size());
        return fmt::format("{}{}", utf8_prefix_bytes(sanitised, room), suffix);
    }
    // Reached by names such as "..." or "con", which sanitise to nothing. The game version is
    // caller's text too, so the joined name is sanitised in turn.
    return sanitize_file_name(fmt::format("{}-{}", loader, mc_version));
}

Result<CreatedInstance> create_vanilla_instance(const Settings& settings, const CreateVanillaOptions& options) {
    const auto root = resolve_instances_dir(settings);
    if (auto made = make_folders(root, "mkdir base"); !made) return fail(made.error());
    std::error_code error;

    const auto loader = unicode_lowercase(options.loader.value_or("vanilla"));
    if (loader != "vanilla" && loader != "fabric" && loader != "quilt") {
        return fail(fmt::format(
            "Loader '{}' not supported in instance creator — Forge / NeoForge packs come from Browse for now.",
            loader));
    }
    // "vanilla" is no loader key, so it becomes none here; after the check above only Fabric and
    // Quilt remain besides.
    auto loader_version = choose_loader_version(settings, loader_kind_from_key(loader), options);
    if (!loader_version) return fail(loader_version.error());

    auto name = trim_unicode_whitespace(options.name);
    // A blank name for Fabric on 1.20.1 becomes "Fabric 1.20.1", and its folder "Fabric 1.20.1
    // (fabric)". Only the folder name is sanitised; the title keeps the trimmed text.
    if (name.empty()) name = fmt::format("{} {}", capitalize_first(loader), options.mcVersion);
    const auto instance = root / instance_folder_name(name, loader, options.mcVersion);
    const auto already_exists = fmt::format("Instance folder already exists: {}", path_text(instance));
    // The link itself is looked at, not its target, so a dangling link also counts as taken. If
    // the look fails, create_directory below reports the reason.
    if (std::filesystem::symlink_status(instance, error).type() != std::filesystem::file_type::not_found && !error) {
        return fail(already_exists);
    }
    // Made without its parents so that of two creations racing for one name only one succeeds.
    if (!std::filesystem::create_directory(instance, error)) {
        // False without an error means a directory was already there; file_exists covers something
        // else at that path.
        if (!error || error == std::errc::file_exists) return fail(already_exists);
        return fail(fmt::format("mkdir instance: {}", error.message()));
    }
    std::filesystem::create_directory(instance / "mods", error);
    std::filesystem::create_directory(instance / kSystemFolderName, error);

    const auto meta = pack_metadata(loader, *loader_version, name, options.mcVersion);
    if (auto written = write_pack_meta_file<CreationView>(instance, meta); !written) {
        // The folder is ours alone (made exclusively above): without its metadata it is no
        // instance, and left behind it would make every retry fail as "already exists".
        std::filesystem::remove_all(instance, error);
        // The text is that of the failed write, even when the clean-up fails as well.
        return fail(fmt::format("write pack meta: {}", written.error()));
    }
    // The index only lists files; an instance without one still lists and launches.
    (void)write_json_file(instance / kSystemFolderName / kPackIndexFileName,
                          initial_pack_index(name, options.mcVersion));

    std::optional<std::string> label;
    // The outer optional is tested before its text is read; the form matches loader_label, as in
    // "fabric 0.15.11".
    if (*loader_version) label = fmt::format("{} {}", loader, **loader_version);
    return CreatedInstance{path_text(instance), name, options.mcVersion, std::move(label)};
}

}  // namespace tarnwick::instances
