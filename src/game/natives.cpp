#include "game/natives.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/text.hpp"

namespace tarnwick::game {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string zip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The last component, with "/" and "\" both separating; none when it would name no file here.
std::optional<std::string_view> native_file_name(std::string_view entry_name) {
    const auto slash = entry_name.find_last_of("/\\");
    const auto name = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// Copies one entry into a temporary file in pieces (the size the archive declares is not
// trusted for an allocation) and renames it over the destination once it is complete.
Result<void> extract_entry(zip_t* archive, zip_uint64_t index, std::string_view entry_name,
                           const std::filesystem::path& destination) {
    const auto shown_entry = lossy_utf8(entry_name);
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail(fmt::format("read native {}: {}", shown_entry, zip_strerror(archive)));

    const auto shown_destination = path_text(destination);
    auto pending = PendingFile::create(destination);
    if (!pending) return fail(fmt::format("write native {}: {}", shown_destination, pending.error()));

    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) return fail(fmt::format("read native {}: {}", shown_entry, zip_file_strerror(entry.get())));
        if (got == 0) break;
        if (auto written = pending->write(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written) {
            return fail(fmt::format("write native {}: {}", shown_destination, written.error()));
        }
    }
    if (auto flushed = pending->flush(false); !flushed) {
        return fail(fmt::format("write native {}: {}", shown_destination, flushed.error()));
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
    const int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(failure_text(fmt::format("open native {}", shown_jar), errno));
    }
    int code = ZIP_ER_OK;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &code));
    if (!archive) {
        ::close(fd);  // zip_fdopen keeps the descriptor only on success
        return fail(fmt::format("zip native {}: {}", shown_jar, zip_code_text(code)));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            return fail(fmt::format("zip entry {}: {}", i, zip_strerror(archive.get())));
        }
        const std::string_view name = stat.name;
        if (!is_native_library_entry(name)) continue;
        const auto file_name = native_file_name(name);
        if (!file_name) return fail(fmt::format("bad native name {}", lossy_utf8(name)));
        if (auto extracted = extract_entry(archive.get(), index, name, natives_dir / std::string(*file_name)); !extracted) {
            return extracted;
        }
    }
    return {};
}

Result<void> run_extract_natives_task(const std::vector<std::filesystem::path>& native_jars,
                                      const std::filesystem::path& natives_dir) {
    for (const auto& jar : native_jars) {
        if (auto extracted = extract_natives_from_jar(jar, natives_dir); !extracted) return extracted;
    }
    return {};
}

}  // namespace tarnwick::game
