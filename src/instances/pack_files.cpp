/*
 * Reads and writes the JSON files that describe a pack inside an instance folder, and provides the
 * lock for editing its index. Sidecar readers turn failures into an empty result, while the
 * functions that read, lock and write the index report them as texts. An edit takes
 * lock_pack_index, reads, changes the value and calls write_pack_index while still holding the
 * lock; neither the read nor the write takes it by itself.
 */
#include "instances/pack_files.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "common/folders.hpp"
#include "common/text.hpp"
#include "instances/instances_root.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::instances {
namespace {

// Where the index lives inside the instance.
std::filesystem::path system_index_path() { return std::filesystem::path(kSystemFolderName) / kPackIndexFileName; }

// ".tarnwick"; a link there leading elsewhere must not redirect the write.
Result<std::filesystem::path> system_folder(const std::filesystem::path& instance) {
    return folder_inside_instance(instance, kSystemFolderName, "mkdir manifest", "write manifest");
}

// `View` is handed to the JSON reader and selects how the record is read. Callers cannot tell a
// missing file from damaged text or a record that does not parse: each gives none.
template <class View>
std::optional<PackSidecar> read_sidecar_in(const std::filesystem::path& instance) {
    auto bytes = platform::read_record_file(instance, kPackMetaFileName);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    auto sidecar = json::parse_json_record<PackSidecar, View>(*bytes);
    if (!sidecar) return std::nullopt;
    return std::move(*sidecar);
}

}  // namespace

std::optional<PackSidecar> read_pack_sidecar(const std::filesystem::path& instance) {
    return read_sidecar_in<json::OwnView>(instance);
}

std::optional<PackSidecar> read_pack_project_sidecar(const std::filesystem::path& instance) {
    return read_sidecar_in<ProjectView>(instance);
}

// The answer is relative to the instance. An index directly in the instance folder wins over the
// one in the system folder; status() follows links, so a dangling link is passed over, as is a
// folder under that name.
std::optional<std::filesystem::path> find_pack_index(const std::filesystem::path& instance) {
    for (auto candidate : {std::filesystem::path(kPackIndexFileName), system_index_path()}) {
        std::error_code error;
        const auto status = std::filesystem::status(instance / candidate, error);
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return candidate;
    }
    return std::nullopt;
}

Result<std::optional<nlohmann::json>> read_pack_index(const std::filesystem::path& instance) {
    const auto path = instance / system_index_path();
    std::error_code error;
    // Only "nothing there at all" means a fresh index; a dangling link or an unreadable file is
    // an index that exists and cannot be read.
    const auto status = std::filesystem::symlink_status(path, error);
    // The type is tested and not `error`, because a missing file may set that too. Other failures
    // go on to the read below, whose error is then reported.
    if (status.type() == std::filesystem::file_type::not_found) return std::optional<nlohmann::json>();
    auto bytes = platform::read_record_file(instance, system_index_path());
    if (!bytes) return fail(fmt::format("read manifest: {}", bytes.error()));
    auto value = json::parse_json_value(*bytes);
    if (!value) return fail(fmt::format("parse manifest: {}", value.error()));
    return std::optional<nlohmann::json>(std::move(*value));
}

template <class View>
Result<void> write_pack_meta_file(const std::filesystem::path& instance, const WrittenPackMeta& meta) {
    return platform::write_file_atomically(instance / kPackMetaFileName, json::to_json_pretty<View>(meta));
}
// The template's body is visible in this file alone, so each view used elsewhere needs an
// instantiation here; a view without one would fail to link.
template Result<void> write_pack_meta_file<json::OwnView>(const std::filesystem::path&, const WrittenPackMeta&);
template Result<void> write_pack_meta_file<CreationView>(const std::filesystem::path&, const WrittenPackMeta&);

Result<void> write_json_file(const std::filesystem::path& path, const nlohmann::json& value) {
    return platform::write_file_atomically(path, json::to_json_pretty(value));
}

// The lock belongs to the returned object, so the caller keeps it through read, change and write.
Result<platform::FileLock> lock_pack_index(const std::filesystem::path& instance) {
    auto folder = system_folder(instance);
    if (!folder) return fail(folder.error());
    auto lock = platform::FileLock::acquire(*folder / kPackIndexLockFileName);
    if (!lock) return fail(fmt::format("lock manifest: {}", lock.error()));
    return lock;
}

Result<void> write_pack_index(const std::filesystem::path& instance, const nlohmann::json& index) {
    auto resolved = system_folder(instance);
    if (!resolved) return fail(resolved.error());
    platform::sweep_stale_temporaries(*resolved);
    auto written = write_json_file(*resolved / kPackIndexFileName, index);
    if (!written) return fail(fmt::format("write manifest: {}", written.error()));
    return {};
}

std::string unix_seconds_text() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 counts below zero and is written as 0.
    return std::to_string(seconds < 0 ? 0 : seconds);
}

// Filled by position, so both overloads must keep the order forge, neoforge, fabric, quilt.
LoaderVersions loader_versions(const PackSidecar& meta) { return {meta.forge, meta.neoforge, meta.fabric, meta.quilt}; }

LoaderVersions loader_versions(const PackDependencies& dependencies) {
    return {dependencies.forge, dependencies.neoforge, dependencies.fabric_loader, dependencies.quilt_loader};
}

}  // namespace tarnwick::instances
