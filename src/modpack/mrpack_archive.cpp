/*
 * Reads the pack index out of a .mrpack archive and writes its override files into an instance
 * folder. Each public function opens the archive anew from its path, so they share no state and
 * can be called independently. Both index functions go through read_index_entry and differ in
 * their error texts and in whether the bytes are parsed. The extraction walks the entries twice,
 * first to count the overrides and then to write them, and index and overrides alike flow through
 * stream_entry, whose callback enforces the byte limits.
 */
#include "modpack/mrpack_archive.hpp"

#include <array>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/zip_archive.hpp"
#include "json/read.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/pack_paths.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::modpack {
namespace {

// The trailing slash is part of the match, so a root file such as "overrides.txt" is not taken for
// an override.
constexpr std::string_view kOverridesFolder = "overrides/";
constexpr std::string_view kClientOverridesFolder = "client-overrides/";

// Reads an entry to its end in pieces; `take` gets each piece and may refuse it with a text.
// libzip checks the CRC-32 when the end is reached. The error is the reader's or take's text.
template <class Take>
Result<void> stream_entry(ZipEntryStream& entry, Take&& take) {
    // Each piece borrows this buffer and is valid only during the take call. An entry above 64 KiB
    // arrives in several calls, an empty one in none.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto got = entry.read(buffer.data(), buffer.size());
        if (!got) return fail(got.error());
        if (*got == 0) return {};
        if (auto taken = take(std::string_view(buffer.data(), *got)); !taken) return fail(taken.error());
    }
}

// The index entry's bytes, bounded. `missing` is the text for an index that cannot be found or
// opened; read errors are the bare reader text, or the bound.
struct IndexFailure {
    bool missing = false;
    std::string text;
};
std::expected<std::string, IndexFailure> read_index_entry(const ZipArchive& archive, const ArchiveLimits& limits) {
    const auto index = archive.locate(kPackIndexEntry);
    if (!index) return std::unexpected(IndexFailure{true, {}});
    auto entry = archive.open_entry(*index);
    if (!entry) return std::unexpected(IndexFailure{true, {}});
    std::string bytes;
    auto read = stream_entry(*entry, [&](std::string_view piece) -> Result<void> {
        // Tested before appending, so the string never grows past the limit. With the default of
        // 32 MiB and full 64 KiB pieces, 512 pieces fit exactly and the next byte is refused.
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
    // Folder entries are left out; the folders are made when a file needs them, so an empty folder
    // in the pack is not created.
    if (name.ends_with('/') || name.ends_with('\\')) return std::nullopt;
    for (auto folder : {kOverridesFolder, kClientOverridesFolder}) {
        // The length is what the caller cuts off: "overrides/config/a.txt" gives 10 and leaves
        // "config/a.txt", "client-overrides/a.txt" gives 17 and leaves "a.txt".
        if (name.starts_with(folder)) return folder.size();
    }
    return std::nullopt;
}

// Opens every entry by position, as both passes do, so an entry the reader cannot open (an
// encrypted one, a damaged local header) fails the extraction wherever it lies.
struct OpenedEntry {
    ZipEntryStream stream;
    std::string name;
};
Result<OpenedEntry> open_entry_named(const ZipArchive& archive, std::uint64_t index) {
    auto entry = archive.open_entry(index);
    if (!entry) return fail(fmt::format("Bad zip entry: {}", entry.error()));
    auto name = archive.entry_name(index);
    if (!name) return fail(fmt::format("Bad zip entry: {}", name.error()));
    return OpenedEntry{std::move(*entry), std::move(*name)};
}

}  // namespace

Result<instances::PackManifest> parse_mrpack_manifest(const std::filesystem::path& path, const ArchiveLimits& limits) {
    auto archive = ZipArchive::open(path);
    if (!archive) return fail(fmt::format("Bad mrpack zip: {}", archive.error()));
    auto bytes = read_index_entry(*archive, limits);
    if (!bytes) {
        if (bytes.error().missing) return fail("mrpack is missing modrinth.index.json");
        return fail(fmt::format("Failed to read manifest: {}", bytes.error().text));
    }
    auto manifest = json::parse_json_record<instances::PackManifest>(*bytes);
    if (!manifest) return fail(fmt::format("Bad manifest JSON: {}", manifest.error()));
    // Looked at only after the whole record has parsed, so an index of another version with a
    // different shape is reported as bad JSON instead.
    if (manifest->formatVersion != 1) {
        return fail(fmt::format("Unsupported mrpack formatVersion {}", manifest->formatVersion));
    }
    return manifest;
}

Result<std::string> read_mrpack_index_bytes(const std::filesystem::path& path, const ArchiveLimits& limits) {
    auto archive = ZipArchive::open(path);
    if (!archive) return fail(fmt::format("re-open mrpack: {}", archive.error()));
    auto bytes = read_index_entry(*archive, limits);
    if (!bytes) {
        if (bytes.error().missing) return fail("manifest missing");
        return fail(fmt::format("read manifest: {}", bytes.error().text));
    }
    // Neither parsed nor checked for its version here; that is the work of parse_mrpack_manifest.
    return std::move(*bytes);
}

Result<std::uint64_t> extract_mrpack_overrides(const std::filesystem::path& path, const std::filesystem::path& instance,
                                               const EventSink& app, std::string_view job_id,
                                               const ArchiveLimits& limits) {
    auto archive = ZipArchive::open(path);
    if (!archive) return fail(fmt::format("Bad mrpack zip on overrides pass: {}", archive.error()));
    const std::uint64_t count = archive->entry_count();

    // Counting first gives every event its final total, and an entry that cannot be opened fails
    // the job before any override is written. Entries landing on one path are counted separately,
    // here and in current, so the last event has both numbers equal.
    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = open_entry_named(*archive, index);
        if (!entry) return fail(entry.error());
        if (override_prefix_length(entry->name)) ++total;
    }

    std::uint64_t current = 0;
    std::uint64_t extracted_bytes = 0;
    std::set<std::filesystem::path> swept;
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = open_entry_named(*archive, index);
        if (!entry) return fail(entry.error());
        const std::string& name = entry->name;
        const auto prefix = override_prefix_length(name);
        if (!prefix) continue;
        // Entry names may hold bytes that are not UTF-8. This form is for error texts only;
        // matching and path building use the raw name.
        const auto shown_name = lossy_utf8(name);
        // Stands after the prefix test, so a link outside the override folders is ignored, while
        // one inside ends the extraction. Files committed before it stay in place.
        if (archive->is_symbolic_link(index)) {
            return fail(fmt::format("Refusing symbolic link in pack: {}", shown_name));
        }
        const std::string_view relative = std::string_view(name).substr(*prefix);
        auto target = resolve_pack_path(instance, relative);
        if (!target) return fail(target.error());
        auto components = pack_path_components(relative);
        const auto target_text = path_text(*target);
        if (components->empty()) {
            // The empty path names the instance folder itself, which is no file to write.
            return fail(
                fmt::format("create {}: {}", target_text, std::make_error_code(std::errc::is_a_directory).message()));
        }
        const std::string file_name = components->back();
        components->pop_back();
        auto folder = make_folders_within(instance, *components);
        if (!folder) return fail(fmt::format("mkdir {}: {}", path_text(target->parent_path()), folder.error()));
        // What an earlier install killed while extracting here left, swept once per folder.
        if (swept.insert(*folder).second) platform::sweep_stale_temporaries(*folder);

        auto pending = platform::PendingFile::create(*folder / file_name);
        if (!pending) return fail(fmt::format("create {}: {}", target_text, pending.error()));
        // stream_entry hands back only a text, whether the reader or the callback failed. Setting
        // this aside lets a failed write be reported as "write ..." and not wrapped as "read zip
        // entry ...". The size limit leaves it unset and so does get that wrapping.
        std::optional<std::string> write_error;
        auto read = stream_entry(entry->stream, [&](std::string_view piece) -> Result<void> {
            // The sum runs over all override files, not per file, and counts real decompressed
            // bytes. It is raised before the write, so the piece that crosses the limit never
            // reaches the disk; reaching the limit exactly is allowed.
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
        // Reached only when the entry was read to its end and its CRC-32 held, so a damaged entry
        // leaves a file already at the target as it was.
        if (auto committed = pending->commit(); !committed) {
            return fail(fmt::format("write {}: {}", target_text, committed.error()));
        }
        ++current;
        emit_install_progress(app, job_id, ExtractingOverrides{current, total});
    }
    return current;
}

}  // namespace tarnwick::modpack
