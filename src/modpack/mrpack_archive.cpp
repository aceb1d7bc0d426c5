#include "modpack/mrpack_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/text.hpp"
#include "json/read.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/pack_paths.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::modpack {
namespace {

constexpr std::string_view kOverridesFolder = "overrides/";
constexpr std::string_view kClientOverridesFolder = "client-overrides/";

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Result<Archive> open_archive(const std::filesystem::path& path) {
    int code = 0;
    Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (archive) return archive;
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
}

// Reads an entry to its end in pieces; `take` gets each piece and may refuse it with a text.
// libzip checks the CRC-32 when the end is reached. The error is the reader's or take's text.
template <class Take>
Result<void> stream_entry(zip_file_t* entry, Take&& take) {
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        if (got < 0) return fail(zip_file_strerror(entry));
        if (got == 0) return {};
        if (auto taken = take(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !taken) {
            return fail(taken.error());
        }
    }
}

// The index entry's bytes, bounded. `missing` is the text for an index that cannot be found or
// opened; read errors are the bare reader text, or the bound.
struct IndexFailure {
    bool missing = false;
    std::string text;
};
std::expected<std::string, IndexFailure> read_index_entry(zip_t* archive, const ArchiveLimits& limits) {
    const zip_int64_t index = zip_name_locate(archive, std::string(kPackIndexEntry).c_str(), 0);
    if (index < 0) return std::unexpected(IndexFailure{true, {}});
    Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) return std::unexpected(IndexFailure{true, {}});
    std::string bytes;
    auto read = stream_entry(entry.get(), [&](std::string_view piece) -> Result<void> {
        if (bytes.size() + piece.size() > limits.index_bytes) {
            return fail(fmt::format("the index is larger than {} bytes", limits.index_bytes));
        }
        bytes.append(piece);
        return {};
    });
    if (!read) return std::unexpected(IndexFailure{false, read.error()});
    return bytes;
}

// The folder prefix of an override file's name, or none when the entry is no override file.
std::optional<std::size_t> override_prefix_length(std::string_view name) {
    if (name.ends_with('/') || name.ends_with('\\')) return std::nullopt;
    for (auto folder : {kOverridesFolder, kClientOverridesFolder}) {
        if (name.starts_with(folder)) return folder.size();
    }
    return std::nullopt;
}

bool is_symbolic_link_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Opens every entry by position, as both passes do, so an entry the reader cannot open (an
// encrypted one, a damaged local header) fails the extraction wherever it lies.
Result<std::string> open_entry_name(zip_t* archive, zip_uint64_t index, Entry& entry) {
    entry.reset(zip_fopen_index(archive, index, 0));
    if (!entry) return fail(fmt::format("Bad zip entry: {}", zip_strerror(archive)));
    const char* name = zip_get_name(archive, index, 0);
    if (name == nullptr) return fail(fmt::format("Bad zip entry: {}", zip_strerror(archive)));
    return std::string(name);
}

}  // namespace

Result<PackManifest> parse_mrpack_manifest(const std::filesystem::path& path, const ArchiveLimits& limits) {
    auto archive = open_archive(path);
    if (!archive) return fail(fmt::format("Bad mrpack zip: {}", archive.error()));
    auto bytes = read_index_entry(archive->get(), limits);
    if (!bytes) {
        if (bytes.error().missing) return fail("mrpack is missing modrinth.index.json");
        return fail(fmt::format("Failed to read manifest: {}", bytes.error().text));
    }
    auto manifest = json::parse_json_record<PackManifest>(*bytes);
    if (!manifest) return fail(fmt::format("Bad manifest JSON: {}", manifest.error()));
    if (manifest->formatVersion != 1) {
        return fail(fmt::format("Unsupported mrpack formatVersion {}", manifest->formatVersion));
    }
    return manifest;
}

Result<std::string> read_mrpack_index_bytes(const std::filesystem::path& path, const ArchiveLimits& limits) {
    auto archive = open_archive(path);
    if (!archive) return fail(fmt::format("re-open mrpack: {}", archive.error()));
    auto bytes = read_index_entry(archive->get(), limits);
    if (!bytes) {
        if (bytes.error().missing) return fail("manifest missing");
        return fail(fmt::format("read manifest: {}", bytes.error().text));
    }
    return std::move(*bytes);
}

Result<std::uint64_t> extract_mrpack_overrides(const std::filesystem::path& path,
                                               const std::filesystem::path& instance, const AppHandle& app,
                                               std::string_view job_id, const ArchiveLimits& limits) {
    auto opened = open_archive(path);
    if (!opened) return fail(fmt::format("Bad mrpack zip on overrides pass: {}", opened.error()));
    zip_t* archive = opened->get();
    const zip_int64_t count = zip_get_num_entries(archive, 0);

    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        auto name = open_entry_name(archive, static_cast<zip_uint64_t>(i), entry);
        if (!name) return fail(name.error());
        if (override_prefix_length(*name)) ++total;
    }

    std::uint64_t current = 0;
    std::uint64_t extracted_bytes = 0;
    std::set<std::filesystem::path> swept;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        Entry entry;
        auto name = open_entry_name(archive, index, entry);
        if (!name) return fail(name.error());
        const auto prefix = override_prefix_length(*name);
        if (!prefix) continue;
        const auto shown_name = lossy_utf8(*name);
        if (is_symbolic_link_entry(archive, index)) {
            return fail(fmt::format("Refusing symbolic link in pack: {}", shown_name));
        }
        const std::string_view relative = std::string_view(*name).substr(*prefix);
        auto target = resolve_pack_path(instance, relative);
        if (!target) return fail(target.error());
        auto components = pack_path_components(relative);
        const auto target_text = path_text(*target);
        if (components->empty()) {
            // "overrides/." names the instance folder itself.
            return fail(fmt::format("create {}: {}", target_text,
                                    std::make_error_code(std::errc::is_a_directory).message()));
        }
        const std::string file_name = components->back();
        components->pop_back();
        auto folder = make_folders_within(instance, *components);
        if (!folder) return fail(fmt::format("mkdir {}: {}", path_text(target->parent_path()), folder.error()));
        // What an earlier install killed while extracting here left, swept once per folder.
        if (swept.insert(*folder).second) platform::sweep_stale_temporaries(*folder);

        auto pending = platform::PendingFile::create(*folder / file_name);
        if (!pending) return fail(fmt::format("create {}: {}", target_text, pending.error()));
        std::optional<std::string> write_error;
        auto read = stream_entry(entry.get(), [&](std::string_view piece) -> Result<void> {
            extracted_bytes += piece.size();
            if (extracted_bytes > limits.override_bytes) {
                return fail(fmt::format("the overrides come to more than {} bytes", limits.override_bytes));
            }
            if (auto written = pending->write(piece); !written) {
                write_error = fmt::format("write {}: {}", target_text, written.error());
                return fail(*write_error);
            }
            return {};
        });
        if (write_error) return fail(*write_error);
        if (!read) return fail(fmt::format("read zip entry {}: {}", shown_name, read.error()));
        if (auto committed = pending->commit(); !committed) {
            return fail(fmt::format("write {}: {}", target_text, committed.error()));
        }
        ++current;
        emit_install_progress(app, job_id, ExtractingOverrides{current, total});
    }
    return current;
}

}  // namespace tarnwick::modpack
