#include "modpack/install_pipeline.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/digest.hpp"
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

using instances::InstalledPackMeta;
using instances::kFileNameLimit;
using instances::kPackIndexFileName;
using instances::kSystemFolderName;
using instances::resolve_instances_dir;
using instances::sanitize_file_name;
using instances::unix_seconds_text;
using instances::write_pack_meta_file;

namespace {

template <class T>
Result<T> decode_answer(net::HttpResult<net::HttpResponse>& answer) {
    return json::decode_response_body<T>(answer->body);
}

Result<std::vector<ModrinthPackVersion>> fetch_versions(net::HttpClient& client, const Settings& settings,
                                                        const std::string& slug_segment) {
    const auto url = fmt::format("{}/project/{}/version", settings.modrinthApiBase, slug_segment);
    auto answer = net::check_status(net::http_get(client, url));
    if (!answer) {
        switch (answer.error().kind) {
            case net::HttpFailure::request: return fail(fmt::format("Modrinth versions request failed: {}", answer.error().text));
            case net::HttpFailure::status: return fail(fmt::format("Modrinth versions error: {}", answer.error().text));
            case net::HttpFailure::body: return fail(fmt::format("Failed to parse Modrinth versions: {}", answer.error().text));
        }
    }
    auto versions = decode_answer<std::vector<ModrinthPackVersion>>(answer);
    if (!versions) return fail(fmt::format("Failed to parse Modrinth versions: {}", versions.error()));
    if (versions->empty()) return fail("No versions available on Modrinth");
    return versions;
}

Result<ModrinthProjectMeta> fetch_project(net::HttpClient& client, const Settings& settings,
                                          const std::string& slug_segment) {
    const auto url = fmt::format("{}/project/{}", settings.modrinthApiBase, slug_segment);
    // The status is not looked at: an error answer fails as a project that does not read.
    auto answer = net::http_get(client, url);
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

// The instance folder under the instances root, made when missing, as the path the page is
// given and as the canonical folder every write goes through.
struct InstanceFolder {
    std::filesystem::path shown;
    std::filesystem::path canonical;
};

Result<InstanceFolder> create_pack_instance_dir(const Settings& settings, std::string_view project_slug,
                                                std::string_view pack_name) {
    namespace fs = std::filesystem;
    const auto folder_name = instance_folder_name(pack_name, project_slug);
    if (!folder_name) {
        return fail(fmt::format("mkdir instance: neither the pack name '{}' nor the slug '{}' makes a folder name",
                                lossy_utf8(pack_name), lossy_utf8(project_slug)));
    }
    const auto root = resolve_instances_dir(settings);
    const auto folder = root / *folder_name;
    std::error_code error;
    fs::create_directories(root, error);
    if (!error) fs::create_directory(folder, error);
    if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
    // A reused folder that was replaced by a link must not carry the pack elsewhere.
    const auto status = fs::symlink_status(folder, error);
    if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
    if (fs::is_symlink(status)) return fail(fmt::format("mkdir instance: {} is a symbolic link", path_text(folder)));
    if (!fs::is_directory(status)) {
        return fail(fmt::format("mkdir instance: {}", std::make_error_code(std::errc::not_a_directory).message()));
    }
    auto canonical = fs::canonical(folder, error);
    if (error) return fail(fmt::format("mkdir instance: {}", error.message()));
    return InstanceFolder{folder, std::move(canonical)};
}

// The index copy is a convenience for the instance listing: every failure is let go.
void keep_index_copy(const std::filesystem::path& archive, const InstanceFolder& instance, const ArchiveLimits& limits) {
    auto folder = make_folders_within(instance.canonical, {std::string(kSystemFolderName)});
    if (!folder) return;
    auto bytes = read_mrpack_index_bytes(archive, limits);
    if (!bytes) return;
    (void)platform::write_file_atomically(*folder / kPackIndexFileName, *bytes);
}

Result<void> write_pack_meta(const InstanceFolder& instance, const PackManifest& manifest,
                             const ModrinthProjectMeta& project, const ModrinthPackVersion& version) {
    const auto& deps = manifest.dependencies;
    const InstalledPackMeta meta{deps.fabric_loader,
                                 deps.forge,
                                 manifest.formatVersion,
                                 unix_seconds_text(),
                                 version.loaders,
                                 deps.minecraft,
                                 deps.neoforge,
                                 deps.quilt_loader,
                                 project.slug,
                                 manifest.summary,
                                 project.title,
                                 version.id,
                                 version.name,
                                 version.version_number};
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

}  // namespace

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

std::optional<std::string> instance_folder_name(std::string_view pack_name, std::string_view project_slug) {
    const auto slug = sanitize_file_name(project_slug);
    auto name = sanitize_file_name(pack_name);
    if (slug.empty()) return name.empty() ? std::nullopt : std::optional(name);
    if (name.empty()) return slug;
    const std::size_t suffix = slug.size() + 3;  // " (" and ")"
    if (name.size() + suffix > kFileNameLimit) {
        if (suffix >= kFileNameLimit) return slug;
        std::size_t cut = kFileNameLimit - suffix;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        // Sanitising again drops what the cut leaves at the end (dots, blanks).
        name = sanitize_file_name(name.substr(0, cut));
        if (name.empty()) return slug;
    }
    return fmt::format("{} ({})", name, slug);
}

Result<ModpackInstallResult> run_modpack_install(const Settings& settings, const AppHandle& app,
                                                 std::string_view slug, std::string_view job_id, RunningJob& job,
                                                 const InstallOptions& options) {
    auto client = net::build_modpack_http_client(settings, options.deadline);
    if (!client) return fail(client.error());
    emit_install_progress(app, job_id, Resolving{});

    const auto slug_segment = net::percent_encode_path_segment(slug);
    auto versions = fetch_versions(*client, settings, slug_segment);
    if (!versions) return fail(versions.error());
    const ModrinthPackVersion& version = versions->front();
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto project = fetch_project(*client, settings, slug_segment);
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
    net::DownloadSink archive_sink({mrpack.url, archive_path, expected_digest(mrpack.hashes), std::nullopt},
                                   [&](std::string_view piece) { return archive->write(piece); });
    const DownloadWatch archive_watch{
        [&] { return is_job_cancelled(job_id); },
        [&](std::size_t, std::uint64_t written, std::uint64_t expected) {
            const float share = std::min(static_cast<float>(written) / static_cast<float>(expected), 1.0f);
            emit_install_progress(app, job_id, DownloadingMrpack{share});
        },
    };
    auto downloaded = stream_download(*client, archive_sink, mrpack.size, mrpack.filename, "Failed to open", archive_watch);
    if (!downloaded) return fail(downloaded.error());
    if (auto closed = archive->close(); !closed) return fail(fmt::format("Flush error: {}", closed.error()));
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto manifest = run_archive_task<PackManifest>(
        "Pack parse task failed", [&] { return parse_mrpack_manifest(archive_path, options.limits); });
    if (!manifest) return fail(manifest.error());

    auto instance = create_pack_instance_dir(settings, project->slug, manifest->name);
    if (!instance) return fail(instance.error());
    if (auto claimed = job.claim_folder(instance->canonical); !claimed) return fail(claimed.error());

    auto installed = install_pack_files(*client, app, job_id, *manifest, instance->shown, instance->canonical);
    if (!installed) return fail(installed.error());
    if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));

    auto overrides = run_archive_task<std::uint64_t>("Overrides task failed", [&] {
        return extract_mrpack_overrides(archive_path, instance->canonical, app, job_id, options.limits);
    });
    if (!overrides) return fail(overrides.error());

    keep_index_copy(archive_path, *instance, options.limits);
    if (auto meta = write_pack_meta(*instance, *manifest, *project, version); !meta) return fail(meta.error());

    return ModpackInstallResult{std::string(job_id),
                                path_text(instance->shown),
                                manifest->name,
                                *installed,
                                *overrides,
                                loader_label(manifest->dependencies),
                                manifest->dependencies.minecraft};
}

}  // namespace tarnwick::modpack
