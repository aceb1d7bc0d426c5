#include "game/natives.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/relative_paths.hpp"
#include "common/text.hpp"
#include "common/zip_archive.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::game {
namespace {

// The last component, with "/" and "\" both separating; none when it would name no file here.
std::optional<std::string_view> native_file_name(std::string_view entry_name) {
    const auto slash = entry_name.find_last_of("/\\");
    const auto name = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
    // A name that starts with a drive ("C:x.dll") would, joined to a Windows folder, replace it.
    if (!is_plain_name(name)) return std::nullopt;
    return name;
}

// Copies one entry into a temporary file in pieces (the size the archive declares is not
// trusted for an allocation) and renames it over the destination once it is complete.
Result<void> extract_entry(const ZipArchive& archive, std::uint64_t index, std::string_view entry_name,
                           const std::filesystem::path& destination) {
    const auto shown_entry = lossy_utf8(entry_name);
    auto entry = archive.open_entry(index);
    if (!entry) return fail(fmt::format("read native {}: {}", shown_entry, entry.error()));

    const auto shown_destination = path_text(destination);
    auto pending = platform::PendingFile::create(destination);
    if (!pending) return fail(fmt::format("write native {}: {}", shown_destination, pending.error()));

    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto got = entry->read(buffer.data(), buffer.size());
        if (!got) return fail(fmt::format("read native {}: {}", shown_entry, got.error()));
        if (*got == 0) break;
        if (auto written = pending->write(std::string_view(buffer.data(), *got)); !written) {
            return fail(fmt::format("write native {}: {}", shown_destination, written.error()));
        }
    }
    if (auto committed = pending->commit(); !committed) {
        return fail(fmt::format("write native {}: {}", shown_destination, committed.error()));
    }
    return {};
}

}  // namespace

bool is_native_library_entry(std::string_view entry_name) {
    if (entry_name.empty() || entry_name.back() == '/' || entry_name.back() == '\\') return false;
    if (entry_name.starts_with("META-INF/")) return false;
    // The suffixes are ASCII, and no character outside ASCII lower-cases to one of their
    // letters, so comparing ASCII letters without case equals comparing the lower-cased name.
    for (std::string_view suffix : {".dll", ".so", ".dylib", ".jnilib"}) {
        if (ends_with_ignoring_ascii_case(entry_name, suffix)) return true;
    }
    return false;
}

Result<void> extract_natives_from_jar(const std::filesystem::path& jar, const std::filesystem::path& natives_dir) {
    const auto shown_jar = path_text(jar);
    auto file = platform::open_regular_file(jar);
    if (!file) return fail(fmt::format("open native {}: {}", shown_jar, file.error().text));
    auto archive = ZipArchive::adopt_descriptor(file->descriptor());
    if (!archive) return fail(fmt::format("zip native {}: {}", shown_jar, archive.error()));
    (void)file->release();  // the archive closes it now

    const std::uint64_t count = archive->entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto stored_name = archive->entry_name(i);
        if (!stored_name) return fail(fmt::format("zip entry {}: {}", i, stored_name.error()));
        const std::string_view name = *stored_name;
        if (!is_native_library_entry(name)) continue;
        const auto file_name = native_file_name(name);
        if (!file_name) return fail(fmt::format("bad native name {}", lossy_utf8(name)));
        if (auto extracted = extract_entry(*archive, i, name, natives_dir / std::string(*file_name)); !extracted) {
            return extracted;
        }
    }
    return {};
}

Result<void> run_extract_natives_task(const std::vector<std::filesystem::path>& native_jars,
                                      const std::filesystem::path& natives_dir) {
    platform::sweep_stale_temporaries(natives_dir);
    for (const auto& jar : native_jars) {
        if (auto extracted = extract_natives_from_jar(jar, natives_dir); !extracted) return extracted;
    }
    return {};
}

}  // namespace tarnwick::game
