/*
 * Adds a Modrinth mod to an instance and removes a file from one, touching the file on disk first
 * and the pack index after it. Adding runs from the version list to one chosen file, its download
 * into "mods" and then its index entry; removing resolves the folder, deletes the entry and drops
 * its index records. Both hold two locks while they change an existing index: first the mutex for
 * this process, then the lock file for other processes.
 */
#include "instances/mod_editing.hpp"

#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/relative_paths.hpp"
#include "common/text.hpp"
#include "instances/file_names.hpp"
#include "instances/instances_root.hpp"
#include "instances/modrinth_versions.hpp"
#include "instances/pack_files.hpp"
#include "json/read.hpp"
#include "net/fetch.hpp"
#include "net/http_client.hpp"
#include "net/verified_download.hpp"
#include "net/web_address.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::instances {
namespace {

Result<std::vector<ModrinthModVersion>> fetch_mod_versions(net::HttpClient& client, const Settings& settings,
                                                           std::string_view project_id) {
    const auto url = modrinth_versions_url(settings.modrinthApiBase, project_id);
    auto body = net::fetch_body(client, url,
                                {"modrinth versions request", "modrinth versions error", "parse modrinth versions"});
    if (!body) return fail(body.error());
    auto versions = json::decode_response_body<std::vector<ModrinthModVersion>>(*body);
    if (!versions) return fail(fmt::format("parse modrinth versions: {}", versions.error()));
    return versions;
}

// The answer points into `versions`, so that list has to outlive it. A version id settles the
// choice alone: loader and game version are then not compared.
Result<const ModrinthFile*> choose_file(const std::vector<ModrinthModVersion>& versions, const AddModOptions& options) {
    const ModrinthModVersion* version = nullptr;
    if (options.versionId) {
        version = find_version_by_id(versions, *options.versionId);
        if (!version) return fail(fmt::format("version {} not found", *options.versionId));
    } else {
        // A text that maps to no known loader filters nothing, just like a missing one: "Fabric
        // 0.16" asks for "fabric", while "vanilla" accepts any loader and shows as "any" in the
        // error.
        const auto loader = options.loader ? map_modrinth_loader(*options.loader) : std::nullopt;
        version = pick_compatible_version(versions, loader, options.mcVersion);
        if (!version) {
            return fail(fmt::format("no compatible version for loader={} mc={}. Mod may target a different setup.",
                                    loader.value_or("any"), options.mcVersion.value_or("any")));
        }
    }
    // Only a version named by its id can fail here, since pick_compatible_version passes over
    // versions without files.
    const ModrinthFile* file = pick_primary_file(*version);
    if (!file) return fail("version has no files");
    return file;
}

// The digest the service gave for the file, the stronger one when it gave both.
std::optional<ExpectedDigest> expected_digest(const ModrinthFile& file) {
    if (!file.hashes) return std::nullopt;
    if (file.hashes->sha512) return ExpectedDigest{DigestAlgorithm::sha512, *file.hashes->sha512};
    if (file.hashes->sha1) return ExpectedDigest{DigestAlgorithm::sha1, *file.hashes->sha1};
    return std::nullopt;
}

// The "mods" folder, created when missing, resolved and checked to be inside the instance.
Result<std::filesystem::path> prepare_mods_folder(const std::filesystem::path& instance) {
    return folder_inside_instance(instance, "mods", "mkdir mods", "mkdir mods");
}

// Streams the file into a fresh file in `mods` under its name, checks its digest and puts it in
// place without replacing anything. An answer that runs past the size the service declared (plus
// a margin) is not this file. Answers the number of bytes written.
Result<std::uint64_t> download_mod_file(net::HttpClient& client, const ModrinthFile& file,
                                        const std::filesystem::path& mods, const std::string& already_exists) {
    const auto target_text = path_text(mods / file.filename);
    const auto digest = expected_digest(file);
    // Another writer may create the name after the caller's check. never_replace leaves that file
    // alone and the sink reports `taken`, answered with the same already-exists text.
    net::DownloadSink sink({file.url, mods / file.filename, digest, file.size, platform::Placement::never_replace});
    // Dereferences the sink's stored error, so call it only once the sink has failed.
    auto sink_failure = [&]() -> std::string {
        const net::SinkError& error = *sink.error();
        switch (error.kind) {
            case net::SinkFailure::write: return fmt::format("write: {}", error.text);
            case net::SinkFailure::close: return fmt::format("flush: {}", error.text);
            case net::SinkFailure::taken: return already_exists;
            case net::SinkFailure::oversized:
                return fmt::format("stream: {} is larger than its declared {} bytes", file.filename, file.size);
            case net::SinkFailure::mismatch:
                return fmt::format("{} mismatch for {}: expected {} got {}", digest_algorithm_name(digest->algorithm),
                                   file.filename, digest->hex, error.text);
            case net::SinkFailure::open:
            case net::SinkFailure::place: break;
        }
        return fmt::format("open {}: {}", target_text, error.text);
    };

    const auto head = net::transfer_to_sink(client, sink);
    if (!head) {
        // Kinds other than http come from the sink, which then holds the reason; for http the
        // reason is in the transfer's own error.
        if (head.error().kind != net::TransferFailure::http) return fail(sink_failure());
        const auto& error = head.error().http;
        switch (error.kind) {
            case net::HttpFailure::request: return fail(fmt::format("download {}: {}", file.filename, error.text));
            case net::HttpFailure::status: return fail(fmt::format("download http: {}", error.text));
            case net::HttpFailure::body: return fail(fmt::format("stream: {}", error.text));
        }
    }
    // The last byte arriving is not yet success: finish() can still fail, with the reason again in
    // the sink.
    if (!sink.finish()) return fail(sink_failure());
    return sink.written();
}

nlohmann::json fresh_pack_index(const std::filesystem::path& instance) {
    return {
        {"dependencies", nlohmann::json::object()},
        {"files", nlohmann::json::array()},
        {"formatVersion", 1},
        {"game", "minecraft"},
        {"name", path_text(instance.filename())},
        {"versionId", "custom"},
    };
}

// Both hash keys are written even when the service gave no value: a file with sha1 alone gets null
// for sha512.
nlohmann::json index_entry(const ModrinthFile& file, const std::string& mod_path) {
    auto digest = [&](const std::optional<std::string> ModrinthHashes::*member) -> nlohmann::json {
        if (file.hashes && (*file.hashes).*member) return *((*file.hashes).*member);
        return nullptr;
    };
    return {
        {"downloads", nlohmann::json::array({file.url})},
        {"env", {{"client", "required"}, {"server", "required"}}},
        {"fileSize", file.size},
        {"hashes", {{"sha1", digest(&ModrinthHashes::sha1)}, {"sha512", digest(&ModrinthHashes::sha512)}}},
        {"path", mod_path},
    };
}

// Lists the placed jar in the index. When the index cannot be written the jar in `mods` goes
// again: unlisted, it would block every retry as "already exists".
Result<void> record_in_index(const std::filesystem::path& instance, const std::filesystem::path& mods,
                             const ModrinthFile& file, const std::string& mod_path) {
    // `lock` is declared before `guard` so that the mutex still exists when the guard unlocks it;
    // the table holds just a weak reference. The file lock is taken last and so released first.
    const auto lock = instance_index_lock(instance);
    const std::lock_guard guard(*lock);
    auto other_processes = lock_pack_index(instance);
    if (!other_processes) {
        (void)platform::remove_file_entry(mods, file.filename);
        return fail(other_processes.error());
    }
    // Read anew under the locks: another edit may have added entries during the download, and
    // writing back an earlier copy would lose them.
    auto index = read_pack_index(instance);
    if (!index) return fail(index.error());
    nlohmann::json value = *index ? std::move(**index) : fresh_pack_index(instance);
    if (!value.is_object()) return fail("manifest is not an object");
    auto files = value.find("files");
    if (files != value.end() && files->is_array()) {
        // A jar deleted by hand may still be listed. Dropping old entries first leaves one per
        // path: "./mods/a.jar" goes, then "mods/a.jar" is appended.
        remove_index_entries(*files, mod_path);
        files->push_back(index_entry(file, mod_path));
    } else {
        value["files"] = nlohmann::json::array({index_entry(file, mod_path)});
    }
    auto written = write_pack_index(instance, value);
    if (!written) (void)platform::remove_file_entry(mods, file.filename);
    return written;
}

}  // namespace

// Calls for one folder get the same mutex for as long as somebody holds it, and a new one after
// that, so keep the returned pointer while locked. The key is the path text itself: two spellings
// of one folder would get two mutexes, which is why callers pass the path from
// check_instance_path.
std::shared_ptr<std::mutex> instance_index_lock(const std::filesystem::path& instance) {
    // Never destroyed: detached command workers may still be editing while the process exits.
    static auto* table_mutex = new std::mutex;
    static auto* table = new std::map<std::string, std::weak_ptr<std::mutex>>;
    const std::lock_guard guard(*table_mutex);
    std::erase_if(*table, [](const auto& slot) { return slot.second.expired(); });
    // A new key starts with an empty weak pointer, whose lock() gives null just like an expired
    // one, so both cases create the mutex below.
    auto& slot = (*table)[instance.native()];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// The index entry is written last, once the jar is in place, so a failed download leaves no entry
// behind. `versions` has to stay alive to the end because `file` refers into it.
Result<ModChangeResult> add_mod_to_instance(const Settings& settings, const AddModOptions& options) {
    auto instance = check_instance_path(settings, options.instancePath);
    if (!instance) return fail(instance.error());
    auto client = net::build_editor_http_client(settings);
    if (!client) return fail(client.error());
    auto versions = fetch_mod_versions(*client, settings, options.projectId);
    if (!versions) return fail(versions.error());
    auto chosen = choose_file(*versions, options);
    if (!chosen) return fail(chosen.error());
    const ModrinthFile& file = **chosen;

    // The name comes from the service's answer and becomes both a path on disk and the "mods/..."
    // text in the index, so it is checked before either is built.
    if (!is_plain_name(file.filename)) {
        return fail(fmt::format("Modrinth file name '{}' is not a plain file name", lossy_utf8(file.filename)));
    }
    if (!net::is_web_address(file.url)) {
        return fail(fmt::format("download {}: only http and https addresses can be fetched", file.filename));
    }
    // A damaged index is reported before anything is fetched; rewriting it would lose its entries.
    if (auto index = read_pack_index(*instance); !index) return fail(index.error());
    // So is an index that cannot be written (".tarnwick" a file, say): the jar would stay unlisted.
    if (auto writable = lock_pack_index(*instance); !writable) return fail(writable.error());

    // The lock taken by the check above ended with its if statement. The download therefore does
    // not keep other processes waiting, and record_in_index can take the lock itself.
    auto mods = prepare_mods_folder(*instance);
    if (!mods) return fail(mods.error());
    platform::sweep_stale_temporaries(*mods);
    const auto already_exists = fmt::format("{} already exists in this instance. Remove it first.", file.filename);
    // Spares a needless download; the placement rule in download_mod_file still decides if the
    // name is taken meanwhile.
    if (platform::entry_exists(*mods, file.filename)) return fail(already_exists);
    auto written = download_mod_file(*client, file, *mods, already_exists);
    if (!written) return fail(written.error());

    // Joined with "/" on each platform, because index paths are compared by their "/" components.
    const auto mod_path = fmt::format("mods/{}", file.filename);
    if (auto recorded = record_in_index(*instance, *mods, file, mod_path); !recorded) return fail(recorded.error());
    return ModChangeResult{path_text(*instance), "added", mod_path, file.filename, *written};
}

// Works in two halves: the file goes first, then its index entries. When nothing is there to
// delete the second half still runs, so the entry of a jar already deleted by hand can be cleared
// this way.
Result<ModChangeResult> remove_mod_from_instance(const Settings& settings, const RemoveModOptions& options) {
    auto instance = check_instance_path(settings, options.instancePath);
    if (!instance) return fail(instance.error());
    auto components = relative_path_components(options.modPath);
    if (!components) return fail(components.error());

    const auto target = path_below(*instance, *components);
    const auto file_name = last_path_component(path_text(target), host_path_style).value_or(options.modPath);
    const auto target_text = path_text(target);

    std::uint64_t size = 0;
    if (components->empty()) {
        // The instance folder itself: never deleted.
        return fail(
            fmt::format("remove jar {}: {}", target_text, std::make_error_code(std::errc::is_a_directory).message()));
    }
    auto unreachable = [&](const std::error_code& error) {
        return fail(fmt::format("remove jar {}: {}", target_text, error.message()));
    };
    // Only a missing file (or a missing folder on the way to it) means nothing is there to
    // delete; a file that cannot be reached is an error, never "removed".
    auto is_missing = [](const std::error_code& error) {
        return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    };
    std::error_code error;
    // Resolves the folder and not the target, because resolving the target would follow a link in
    // the last place. Links on the way are followed: with "mods" linked to /data/mods,
    // "mods/a.jar" gives the parent /data/mods, which the check below refuses for an instance at
    // /games/one.
    const auto parent = std::filesystem::canonical(target.parent_path(), error);
    if (error && !is_missing(error)) return unreachable(error);
    if (!error) {
        if (!path_is_within(parent, *instance)) return fail("mod_path leads outside the instance");
        const auto& name = components->back();
        const auto resolved = path_below(parent, {name});
        // The entry itself, not what it points to: a dangling link is removed too.
        const auto status = std::filesystem::symlink_status(resolved, error);
        if (error && !is_missing(error)) return unreachable(error);
        // A missing entry may show up as an error code or as the not_found type, so both are
        // tested.
        if (!error && status.type() != std::filesystem::file_type::not_found) {
            if (status.type() == std::filesystem::file_type::regular) {
                const auto bytes = std::filesystem::file_size(resolved, error);
                if (!error) size = bytes;
            }
            if (auto removed = platform::remove_file_entry(parent, name); !removed) {
                return fail(fmt::format("remove jar {}: {}", target_text, removed.error()));
            }
        }
    }

    {
        const auto lock = instance_index_lock(*instance);
        const std::lock_guard guard(*lock);
        // Declared outside the if so that the file lock lasts until the index is written. Without
        // an index there is no entry to drop, and no lock is taken.
        std::optional<platform::FileLock> other_processes;
        if (platform::entry_exists(*instance / kSystemFolderName, kPackIndexFileName)) {
            auto locked = lock_pack_index(*instance);
            if (!locked)
                return fail(fmt::format("{} was removed, but the pack index could not be updated: {}", file_name,
                                        locked.error()));
            other_processes.emplace(std::move(*locked));
        }
        auto index = read_pack_index(*instance);
        if (index && *index) {
            auto& value = **index;
            if (value.is_object()) {
                // Matches the caller's text and not the resolved path, since the index stores
                // relative paths such as "mods/a.jar".
                if (auto files = value.find("files"); files != value.end())
                    remove_index_entries(*files, options.modPath);
            }
            if (auto written = write_pack_index(*instance, value); !written) {
                return fail(fmt::format("{} was removed, but the pack index could not be updated: {}", file_name,
                                        written.error()));
            }
        }
    }
    // Also the answer when no file was found: the action is still "removed", with a size of 0.
    return ModChangeResult{path_text(*instance), "removed", options.modPath, file_name, size};
}

}  // namespace tarnwick::instances
