/*
 * Reads a file in pieces of 64 KiB until one comes up short, then tells the end of the file from a
 * read error.
 */
#include "common/file_read.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/system_error.hpp"

namespace tarnwick {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail(system_error_text(errno));
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A file of exactly 64 KiB takes a second read, which returns 0 and ends the loop.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return fail(system_error_text(errno));
            break;
        }
    }
    return bytes;
}

}  // namespace tarnwick
