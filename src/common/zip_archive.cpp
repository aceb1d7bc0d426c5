/*
 * Wraps libzip handles in owning types and turns its failure codes into Result errors or plain
 * fallbacks. An archive is opened from a path or a descriptor, an entry is found by index or name,
 * and open_entry hands out a stream that reads its bytes. The stream reads through its archive, so
 * the ZipArchive must stay alive while the stream is in use.
 */
#include "common/zip_archive.hpp"

#include <zip.h>

namespace tarnwick {
namespace {

// The file-type bits of a Unix mode, as an archive made on Unix stores them in the upper half of
// an entry's external attributes (the same on every host).
constexpr std::uint32_t kUnixFileTypeBits = 0170000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;

// A failed open leaves no archive to ask for its error, so the text comes from a temporary error
// object. It is copied before zip_error_fini, which frees the string.
std::string zip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

void ZipEntryStream::Closer::operator()(zip_file* entry) const { zip_fclose(entry); }
// Discarding closes the archive without writing anything back.
void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

Result<std::size_t> ZipEntryStream::read(char* buffer, std::size_t size) {
    const zip_int64_t got = zip_fread(entry_.get(), buffer, size);
    if (got < 0) return fail(zip_file_strerror(entry_.get()));
    return static_cast<std::size_t>(got);
}

Result<ZipArchive> ZipArchive::adopt_descriptor(int fd) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (archive == nullptr) return fail(zip_code_text(code));
    return ZipArchive(archive);
}

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) return fail(zip_code_text(code));
    return ZipArchive(archive);
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    // A negative count would turn into a huge unsigned number, so it reads as 0.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<std::uint64_t> ZipArchive::locate(std::string_view name) const {
    // libzip needs a terminated string, which a string_view does not promise.
    const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

Result<std::string> ZipArchive::entry_name(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
        return fail(zip_strerror(archive_.get()));
    }
    return std::string(stat.name);
}

Result<ZipEntryStream> ZipArchive::open_entry(std::uint64_t index) const {
    zip_file_t* entry = zip_fopen_index(archive_.get(), index, 0);
    if (entry == nullptr) return fail(zip_strerror(archive_.get()));
    return ZipEntryStream(entry);
}

bool ZipArchive::is_symbolic_link(std::uint64_t index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) return false;
    // A mode of 0120777 in the upper 16 bits masks to 0120000, a link; 0100644 masks to 0100000, a
    // regular file.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeBits) == kUnixSymbolicLink;
}

}  // namespace tarnwick
