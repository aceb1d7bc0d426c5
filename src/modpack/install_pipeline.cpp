#include "modpack/install_pipeline.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/digest.hpp"
#include "common/text.hpp"
#include "instances/file_names.hpp"
#include "instances/instances_root.hpp"
#include "instances/pack_files.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/pack_paths.hpp"
#include "modpack/pack_records.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_temp.hpp"

namespace tarnwick::modpack {
namespace {

constexpr std::size_t kFileNameLimit = 255;

const std::string kCancelled = "cancelled";

// The pack metadata file as the install writes it, keys in byte order.
struct InstalledPackMeta {
    std::optional<std::string> fabric;
    std::optional<std::string> forge;
    std::uint32_t format_version = 1;
    std::string installed_at;
    std::vector<std::string> loaders;
    std::optional<std::string> minecraft;
    std::optional<std::string> neoforge;
    std::optional<std::string> quilt;
    std::string slug;
    std::optional<std::string> summary;
    std::string title;
    std::string version_id;
    std::string version_name;
    std::string version_number;
};
constexpr auto describe_json(const InstalledPackMeta*) {
    using R = InstalledPackMeta;
    return json::record<R>(
        "InstalledPackMeta", json::optional("fabric", &R::fabric), json::optional("forge", &R::forge),
        json::required("format_version", &R::format_version), json::required("installed_at", &R::installed_at),
        json::required("loaders", &R::loaders), json::optional("minecraft", &R::minecraft),
        json::optional("neoforge", &R::neoforge), json::optional("quilt", &R::quilt), json::required("slug", &R::slug),
        json::optional("summary", &R::summary), json::required("title", &R::title),
        json::required("version_id", &R::version_id), json::required("version_name", &R::version_name),
        json::required("version_number", &R::version_number));
}

// Where the bytes of one download go. `open` runs once the answer's head is accepted and gives
// a whole error text; `write` gives the system's text; `finish` a whole error text.
struct DownloadTarget {
    std::function<Result<void>()> open;
    std::function<Result<void>(std::string_view)> write;
    std::function<Result<void>()> finish;
};

// Which progress a download reports: the archive, or pack file `index` of `count`.
struct ProgressKind {
    bool archive = true;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    std::string_view file_name;
};

struct JobContext {
    const AppHandle& app;
    std::string_view job_id;
    net::HttpClient& client;
};

std::optional<std::uint64_t> content_length(const net::HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (name.size() != 14) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == "content-length"[i];
        }
        if (!same) continue;
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size()) return length;
        return std::nullopt;
    }
    return std::nullopt;
}

InstallPhase progress_phase(const ProgressKind& kind, std::uint64_t written, std::uint64_t expected) {
    const float share = std::min(static_cast<float>(written) / static_cast<float>(expected), 1.0f);
    if (kind.archive) return DownloadingMrpack{share};
    const float combined = (share + static_cast<float>(kind.index)) / static_cast<float>(std::max<std::uint64_t>(kind.count, 1));
    return DownloadingFiles{kind.index + 1, kind.count, std::string(kind.file_name), combined};
}

// Streams one URL into its target, reporting each piece and stopping at a cancellation mark.
Result<void> stream_download(const JobContext& job, const std::string& url, DownloadTarget& target,
                             std::uint64_t fallback_length, const ProgressKind& kind,
                             const std::optional<ExpectedDigest>& digest, std::string_view shown_name) {
    std::uint64_t expected = 0;
    std::uint64_t written = 0;
    bool cancelled = false;
    std::optional<std::string> failure;
    std::optional<DigestStream> hasher;
    if (digest) hasher.emplace(digest->algorithm);

    const net::HeadSink on_head = [&](long, const net::HttpHeaders& headers) {
        expected = content_length(headers).value_or(fallback_length);
        if (expected == 0) expected = 1;
        if (auto opened = target.open(); !opened) {
            failure = opened.error();
            return false;
        }
        return true;
    };
    const net::BodySink on_piece = [&](std::string_view piece) {
        if (is_job_cancelled(job.job_id)) {
            cancelled = true;
            return false;
        }
        if (auto stored = target.write(piece); !stored) {
            failure = fmt::format("Write error: {}", stored.error());
            return false;
        }
        if (hasher) hasher->update(piece);
        written += piece.size();
        emit_install_progress(job.app, job.job_id, progress_phase(kind, written, expected));
        return true;
    };
    auto head = net::http_get_streamed(job.client, url, on_piece, on_head);
    if (cancelled) return fail(kCancelled);
    if (failure) return fail(*failure);
    if (!head) {
        switch (head.error().kind) {
            case net::HttpFailure::Request: return fail(fmt::format("HTTP request to {} failed: {}", url, head.error().text));
            case net::HttpFailure::Status: return fail(fmt::format("HTTP error for {}: {}", url, head.error().text));
            case net::HttpFailure::Body: return fail(fmt::format("Stream error: {}", head.error().text));
        }
    }
    if (hasher) {
        const auto computed = hasher->finish_hex();
        if (!hex_digest_equal(computed, digest->hex)) {
            return fail(fmt::format("{} mismatch for {}: expected {} got {}", digest->name, shown_name, digest->hex,
                                    computed));
        }
    }
    return target.finish();
}

// A pack file's target: a temporary file beside its name, renamed over it once whole.
DownloadTarget pack_file_target(const std::filesystem::path& folder, const std::string& name,
                                const std::string& shown_path, std::optional<PendingFile>& pending) {
    return DownloadTarget{
        [&pending, &folder, &name, &shown_path]() -> Result<void> {
            auto created = PendingFile::create(folder / name);
            if (!created) return fail(fmt::format("Failed to open {}: {}", shown_path, created.error()));
            pending.emplace(std::move(*created));
            return {};
        },
        [&pending](std::string_view piece) { return pending->write(piece); },
        [&pending, &shown_path]() -> Result<void> {
            if (!pending) return fail(fmt::format("Failed to open {}: no answer arrived", shown_path));
            if (auto flushed = pending->flush(false); !flushed) return fail(fmt::format("Flush error: {}", flushed.error()));
            if (auto committed = pending->commit(); !committed) {
                return fail(fmt::format("Failed to open {}: {}", shown_path, committed.error()));
            }
            return {};
        },
    };
}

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
            case net::HttpFailure::Request: return fail(fmt::format("Modrinth versions request failed: {}", answer.error().text));
            case net::HttpFailure::Status: return fail(fmt::format("Modrinth versions error: {}", answer.error().text));
            case net::HttpFailure::Body: return fail(fmt::format("Failed to parse Modrinth versions: {}", answer.error().text));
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
        if (answer.error().kind == net::HttpFailure::Body) {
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

Result<std::uint64_t> install_pack_files(const JobContext& job, const PackManifest& manifest,
                                         const InstanceFolder& instance) {
    std::uint64_t installed = 0;
    const std::uint64_t count = manifest.files.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        const PackFile& file = manifest.files[i];
        if (is_job_cancelled(job.job_id)) return fail(kCancelled);
        if (is_skipped_on_client(file)) continue;
        if (file.downloads.empty()) return fail(fmt::format("File {} has no download URL", file.path));
        auto target = resolve_pack_path(instance.shown, file.path);
        if (!target) return fail(target.error());
        auto components = pack_path_components(file.path);
        const auto shown_path = path_text(*target);
        if (components->empty()) {
            return fail(fmt::format("Failed to open {}: {}", shown_path,
                                    std::make_error_code(std::errc::is_a_directory).message()));
        }
        const std::string name = components->back();
        components->pop_back();
        auto folder = make_folders_within(instance.canonical, *components);
        if (!folder) return fail(fmt::format("Failed to mkdir {}: {}", path_text(target->parent_path()), folder.error()));

        std::optional<PendingFile> pending;
        auto destination = pack_file_target(*folder, name, shown_path, pending);
        const ProgressKind kind{false, i, count, file.path};
        auto downloaded = stream_download(job, file.downloads.front(), destination, file.fileSize, kind,
                                          expected_digest(file.hashes), file.path);
        if (!downloaded) return fail(downloaded.error());
        ++installed;
    }
    return installed;
}

// The index copy is a convenience for the instance listing: every failure is let go.
void keep_index_copy(const std::filesystem::path& archive, const InstanceFolder& instance, const ArchiveLimits& limits) {
    auto folder = make_folders_within(instance.canonical, {std::string(kSystemFolderName)});
    if (!folder) return;
    auto bytes = read_mrpack_index_bytes(archive, limits);
    if (!bytes) return;
    (void)write_file_atomically(*folder / kPackIndexFileName, *bytes);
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
    auto written = write_file_atomically(instance.canonical / kPackMetaFileName, json::to_json_pretty(meta));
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
    const JobContext context{app, job_id, *client};
    emit_install_progress(app, job_id, Resolving{});

    const auto slug_segment = net::percent_encode_path_segment(slug);
    auto versions = fetch_versions(*client, settings, slug_segment);
    if (!versions) return fail(versions.error());
    const ModrinthPackVersion& version = versions->front();
    if (is_job_cancelled(job_id)) return fail(kCancelled);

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
    const auto archive_path = *temporary_folder / archive_name;
    std::optional<platform::PrivateTempFile> archive;
    {
        auto created = platform::PrivateTempFile::create(*temporary_folder, archive_name);
        if (!created) return fail(fmt::format("Failed to open {}: {}", path_text(archive_path), created.error()));
        archive.emplace(std::move(*created));
    }
    DownloadTarget archive_target{
        [] { return Result<void>{}; },
        [&](std::string_view piece) { return archive->write(piece); },
        [&]() -> Result<void> {
            if (auto closed = archive->close(); !closed) return fail(fmt::format("Flush error: {}", closed.error()));
            return {};
        },
    };
    auto downloaded = stream_download(context, mrpack.url, archive_target, mrpack.size, ProgressKind{},
                                      expected_digest(mrpack.hashes), mrpack.filename);
    if (!downloaded) return fail(downloaded.error());
    if (is_job_cancelled(job_id)) return fail(kCancelled);

    auto manifest = run_archive_task<PackManifest>(
        "Pack parse task failed", [&] { return parse_mrpack_manifest(archive_path, options.limits); });
    if (!manifest) return fail(manifest.error());

    auto instance = create_pack_instance_dir(settings, project->slug, manifest->name);
    if (!instance) return fail(instance.error());
    if (auto claimed = job.claim_folder(instance->canonical); !claimed) return fail(claimed.error());

    auto installed = install_pack_files(context, *manifest, *instance);
    if (!installed) return fail(installed.error());
    if (is_job_cancelled(job_id)) return fail(kCancelled);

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
