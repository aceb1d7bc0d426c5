#include "modpack/install_pipeline.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/text.hpp"
#include "instances/file_names.hpp"
#include "instances/instances_root.hpp"
#include "instances/pack_files.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/pack_file_downloads.hpp"
#include "modpack/pack_paths.hpp"
#include "modpack/pack_records.hpp"
#include "modpack/streamed_download.hpp"
#include "net/url_encoding.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_temp.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::modpack {

using instances::kFileNameLimit;
using instances::kPackIndexFileName;
using instances::kSystemFolderName;
using instances::PackManifest;
using instances::resolve_instances_dir;
using instances::sanitize_file_name;
using instances::unix_seconds_text;
using instances::write_pack_meta_file;
using instances::WrittenPackMeta;

namespace {

template <class T>
Result<T> decode_answer(net::HttpResult<net::HttpResponse>& answer) {
    return json::decode_response_body<T>(answer->body);
}

// A metadata request of the job: a cancel ends it where it stands, as it does the archive and the
// pack files, instead of waiting out the request's deadline.
net::HttpResult<net::HttpResponse> job_metadata_get(net::HttpClient& client, const std::string& url,
                                                    std::string_view job_id) {
    return net::http_get(client, url, {}, net::RedirectScope::any_origin,
                         [job_id] { return is_job_cancelled(job_id); });
}

Result<std::vector<ModrinthPackVersion>> fetch_versions(net::HttpClient& client, const Settings& settings,
                                                        const std::string& slug_segment, std::string_view job_id) {
    const auto url = fmt::format("{}/project/{}/version", settings.modrinthApiBase, slug_segment);
    auto answer = net::check_status(job_metadata_get(client, url, job_id));
    if (!answer && is_job_cancelled(job_id)) return fail(std::string(kCancelledText));
    if (!answer) {
        switch (answer.error().kind) {
            case net::HttpFailure::request:
                return fail(fmt::format("Modrinth versions request failed: {}", answer.error().text));
            case net::HttpFailure::status: return fail(fmt::format("Modrinth versions error: {}", answer.error().text));
            case net::HttpFailure::body:
                return fail(fmt::format("Failed to parse Modrinth versions: {}", answer.error().text));
        }
    }
    auto versions = decode_answer<std::vector<ModrinthPackVersion>>(answer);
    if (!versions) return fail(fmt::format("Failed to parse Modrinth versions: {}", versions.error()));
    if (versions->empty()) return fail("No versions available on Modrinth");
    return versions;
}

Result<ModrinthProjectMeta> fetch_project(net::HttpClient& client, const Settings& settings,
                                          const std::string& slug_segment, std::string_view job_id) {
    const auto url = fmt::format("{}/project/{}", settings.modrinthApiBase, slug_segment);
    // The status is not looked at: an error answer fails as a project that does not read.
    auto answer = job_metadata_get(client, url, job_id);
    if (!answer && is_job_cancelled(job_id)) return fail(std::string(kCancelledText));
    if (!answer) {
        if (answer.error().kind == net::HttpFailure::body) {
            return fail(fmt::format("Failed to parse Modrinth project: {}", answer.error().text));
        }
        return fail(fmt::format("Modrinth project request failed: {}", answer.error().text));
    }
    auto project = decode_answer<ModrinthProjectMeta>(answer);
    if (!project) return fail(fmt::format("Failed to parse Modrinth project: {}", project.error()));
    return project;
}

// The instance folder under the instances root, as the path the page is given and as the
// canonical folder every write goes through.
struct InstanceFolder {
    std::filesystem::path shown;
    std::filesystem::path canonical;
    bool made = false;  // by this install and empty under its claim: nothing of anyone else's is in it
};

// The most numbered names tried before the install gives up looking for a free one.
constexpr unsigned kMostFolderNumbers = 1000;

// Whether a folder holds an earlier install of `project_slug`: pack metadata that a pack install
// wrote (with the version it installed) for that project. The metadata of an instance made in
// the editor names a slug of its own making, which a project may share.
bool is_earlier_install(const std::filesystem::path& folder, std::string_view project_slug) {
    const auto meta = instances::read_pack_project_sidecar(folder);
    return meta && meta->slug == project_slug && meta->version_id && !meta->version_id->empty();
}

bool is_empty_folder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_empty(folder, error) && !error;
}

// "{name} ({slug})" when that folder is free, empty or an earlier install of the same project,
// else the first of "{name} ({slug}) 2", " 3" ... that is; made when missing, and claimed for
// the job.
Result<InstanceFolder> create_pack_instance_dir(const Settings& settings, std::string_view project_slug,
                                                std::string_view pack_name, RunningJob& job) {
    namespace fs = std::filesystem;
    if (!instance_folder_name(pack_name, project_slug)) {
        return fail(fmt::format("mkdir instance: neither the pack name '{}' nor the slug '{}' makes a folder name",
                                lossy_utf8(pack_name), lossy_utf8(project_slug)));
    }
    const auto root = resolve_instances_dir(settings);
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
    const auto locks = launcher_data_dir(settings) / kInstallLocksFolderName;
    if (auto made = make_folders(locks, fmt::format("lock instance: {}", path_text(locks))); !made) {
        return fail(made.error());
    }
    for (unsigned number = 1; number <= kMostFolderNumbers; ++number) {
        const auto folder_name = instance_folder_name(pack_name, project_slug, number);
        if (!folder_name) break;
        const auto folder = root / *folder_name;
        // Made without parents: of two installs racing for one name, one makes it.
        const bool made = fs::create_directory(folder, error);
        if (error == std::errc::file_exists) continue;  // a file, or a link to one
        if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
        // A link (to a folder) is never filled: it would carry the pack elsewhere.
        const auto status = fs::symlink_status(folder, error);
        if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
        if (!fs::is_directory(status)) continue;
        auto canonical = fs::canonical(folder, error);
        if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
        // Claimed before it is looked at, so a folder another install is filling is refused
        // rather than taken for somebody else's.
        auto claimed = job.claim_folder(canonical, instance_folder_lock_path(settings, canonical));
        if (!claimed) {
            // No install can claim it through that lock file: a folder made here is empty and
            // nobody's.
            if (made) fs::remove(canonical, error);
            return fail(claimed.error());
        }
        if (!*claimed) return fail(fmt::format("Another install is already filling {}", path_text(canonical)));
        // Only what the claim shows counts: an install in another launcher may have claimed and
        // filled the folder between its making here and this claim, and it is then not ours to
        // take back.
        if (is_empty_folder(canonical)) return InstanceFolder{folder, std::move(canonical), made};
        if (is_earlier_install(canonical, project_slug)) return InstanceFolder{folder, std::move(canonical), false};
    }
    return fail(fmt::format("mkdir instance: no free folder name for '{}' in {}",
                            lossy_utf8(*instance_folder_name(pack_name, project_slug)), path_text(root)));
}

// Takes back the folder of an install that did not complete, when the install made it itself.
void remove_unfinished_folder(const InstanceFolder& instance) {
    if (!instance.made) return;
    std::error_code ignored;
    std::filesystem::remove_all(instance.canonical, ignored);
}

// The index copy is a convenience for the instance listing: every failure is let go.
void keep_index_copy(const std::filesystem::path& archive, const InstanceFolder& instance,
                     const ArchiveLimits& limits) {
    auto folder = make_folders_within(instance.canonical, {std::string(kSystemFolderName)});
    if (!folder) return;
    auto bytes = read_mrpack_index_bytes(archive, limits);
    if (!bytes) return;
    (void)platform::write_file_atomically(*folder / kPackIndexFileName, *bytes);
}

Result<void> write_pack_meta(const InstanceFolder& instance, const PackManifest& manifest,
                             const ModrinthProjectMeta& project, const ModrinthPackVersion& version) {
    const auto& deps = manifest.dependencies;
    const WrittenPackMeta meta{
        deps.fabric_loader, deps.forge,    manifest.formatVersion, unix_seconds_text(),   version.loaders,
        deps.minecraft,     deps.neoforge, deps.quilt_loader,      project.slug,          manifest.summary,
        project.title,      version.id,    version.name,           version.version_number};
    auto written = write_pack_meta_file(instance.canonical, meta);
    if (!written) return fail(fmt::format("Failed to write pack meta: {}", written.error()));
    return {};
}

// Runs one archive step, turning a fault inside it into the step's own text.
template <class T, class Step>
Result<T> run_archive_task(std::string_view failure_prefix, Step&& step) {
    try {
        return step();
    } catch (const std::exception& error) {
        return fail(fmt::format("{}: {}", failure_prefix, error.what()));
    }
}

// Everything the install puts into its instance folder, and the answer it gives after.
Result<ModpackInstallResult> fill_instance(net::HttpClient& client, const EventSink& app, std::string_view job_id,
                                           const InstanceFolder& instance, const std::filesystem::path& archive_path,
                                           const PackManifest& manifest, const ModrinthProjectMeta& project,
                                           const ModrinthPackVersion& version, const InstallOptions& options) {
    auto installed = install_pack_files(client, app, job_id, manifest, instance.shown, instance.canonical,
                                        {.undeclared_size_limit = options.undeclared_size_limit});
    if (!installed) return fail(installed.error());
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto overrides = run_archive_task<std::uint64_t>("Overrides task failed", [&] {
        return extract_mrpack_overrides(archive_path, instance.canonical, app, job_id, options.limits);
    });
    if (!overrides) return fail(overrides.error());

    keep_index_copy(archive_path, instance, options.limits);
    if (auto meta = write_pack_meta(instance, manifest, project, version); !meta) return fail(meta.error());

    return ModpackInstallResult{std::string(job_id),
                                path_text(instance.shown),
                                *manifest.name,
                                *installed,
                                *overrides,
                                loader_label(manifest.dependencies),
                                manifest.dependencies.minecraft};
}

}  // namespace

std::filesystem::path instance_folder_lock_path(const Settings& settings, const std::filesystem::path& folder) {
    return launcher_data_dir(settings) / kInstallLocksFolderName /
           fmt::format("instance-{}.lock", sha1_hex(folder.lexically_normal().string()));
}

std::string temporary_archive_name(std::string_view job_id) {
    std::string name = "tarnwick-";
    for (char c : job_id) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += kept ? c : '_';
    }
    return name + ".mrpack";
}

bool is_temporary_archive_name(std::string_view name) {
    constexpr std::string_view prefix = "tarnwick-";
    constexpr std::string_view suffix = ".mrpack";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

namespace {

// The longest start of `text` that leaves `room` bytes, made a file name again (a cut can leave
// dots or blanks at the end); empty when nothing is left.
std::string shortened_to(std::string_view text, std::size_t room) {
    if (text.size() <= room) return std::string(text);
    return sanitize_file_name(utf8_prefix_bytes(text, room));
}

}  // namespace

std::optional<std::string> instance_folder_name(std::string_view pack_name, std::string_view project_slug,
                                                unsigned number) {
    const auto tail = number > 1 ? fmt::format(" {}", number) : std::string();
    const std::size_t room = kFileNameLimit - tail.size();
    const auto slug = sanitize_file_name(project_slug);
    auto name = sanitize_file_name(pack_name);
    auto alone = [&](std::string_view part) -> std::optional<std::string> {
        auto kept = shortened_to(part, room);
        if (kept.empty()) return std::nullopt;
        return kept + tail;
    };
    if (slug.empty()) return name.empty() ? std::nullopt : alone(name);
    if (name.empty()) return alone(slug);
    const std::size_t suffix = slug.size() + 3;  // " (" and ")"
    if (name.size() + suffix > room) {
        if (suffix >= room) return alone(slug);
        name = shortened_to(name, room - suffix);
        if (name.empty()) return alone(slug);
    }
    return fmt::format("{} ({}){}", name, slug, tail);
}

Result<ModpackInstallResult> run_modpack_install(const Settings& settings, const EventSink& app, std::string_view slug,
                                                 std::string_view job_id, RunningJob& job,
                                                 const InstallOptions& options) {
    auto client = net::build_modpack_http_client(settings, options.deadline);
    if (!client) return fail(client.error());
    emit_install_progress(app, job_id, Resolving{});

    const auto slug_segment = net::percent_encode_path_segment(slug);
    auto versions = fetch_versions(*client, settings, slug_segment, job_id);
    if (!versions) return fail(versions.error());
    const ModrinthPackVersion& version = versions->front();
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto project = fetch_project(*client, settings, slug_segment, job_id);
    if (!project) return fail(project.error());
    auto archive_file = pick_mrpack_file(version);
    if (!archive_file) return fail(archive_file.error());
    const ModrinthVersionFile& mrpack = **archive_file;

    // The archive: a private temporary file, removed when this scope ends, however it ends.
    const auto temporary_root = options.temporary_root ? options.temporary_root : platform::temporary_folder();
    if (!temporary_root) return fail("Failed to open the temporary folder: the system names none");
    const auto archive_name = temporary_archive_name(job_id);
    auto temporary_folder = platform::private_temp_folder(*temporary_root);
    if (!temporary_folder) return fail(fmt::format("Failed to open {}", temporary_folder.error()));
    // Archives of installs that were killed; one in use by another install is held and stays.
    platform::sweep_stale_files(*temporary_folder, is_temporary_archive_name);
    const auto archive_path = *temporary_folder / archive_name;
    std::optional<platform::PrivateTempFile> archive;
    {
        auto created = platform::PrivateTempFile::create(*temporary_folder, archive_name);
        if (!created) return fail(fmt::format("Failed to open {}: {}", path_text(archive_path), created.error()));
        archive.emplace(std::move(*created));
    }
    // The size the version declares bounds the body: an answer without end must not fill the
    // temporary folder.
    net::DownloadSink archive_sink({mrpack.url, archive_path, expected_digest(mrpack.hashes),
                                    declared_size(mrpack.size), platform::Placement::replace,
                                    options.undeclared_size_limit},
                                   [&](std::string_view piece) { return archive->write(piece); });
    const DownloadWatch archive_watch{
        [&] { return is_job_cancelled(job_id); },
        [&](std::size_t, std::uint64_t written, std::uint64_t expected) {
            const float share = std::min(static_cast<float>(written) / static_cast<float>(expected), 1.0f);
            emit_install_progress(app, job_id, DownloadingMrpack{share});
        },
    };
    auto downloaded = stream_download(*client, archive_sink, mrpack.size, mrpack.filename, "Failed to open",
                                      archive_watch);
    if (!downloaded) return fail(downloaded.error());
    if (auto closed = archive->close(); !closed) return fail(fmt::format("Flush error: {}", closed.error()));
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto manifest = run_archive_task<PackManifest>("Pack parse task failed",
                                                   [&] { return parse_mrpack_manifest(archive_path, options.limits); });
    if (!manifest) return fail(manifest.error());

    auto instance = create_pack_instance_dir(settings, project->slug, *manifest->name, job);
    if (!instance) return fail(instance.error());
    auto filled = fill_instance(*client, app, job_id, *instance, archive_path, *manifest, *project, version, options);
    // A cancelled or failed install takes back a folder it made, so a retry starts clean; a
    // folder that was there before keeps what it had and what the install put there.
    if (!filled) remove_unfinished_folder(*instance);
    return filled;
}

}  // namespace tarnwick::modpack
