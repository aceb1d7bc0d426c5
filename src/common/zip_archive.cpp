#include "common/zip_archive.hpp"

#include <zip.h>

namespace tarnwick {
namespace {

std::string zip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

void ZipEntryStream::Closer::operator()(zip_file* entry) const { zip_fclose(entry); }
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

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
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

}  // namespace tarnwick
