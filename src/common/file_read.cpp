#include "common/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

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
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return fail(system_error_text(errno));
            break;
        }
    }
    return bytes;
}

Result<std::string> read_record_file(const std::filesystem::path& path, std::size_t limit) {
    auto error_text = [](int code) { return std::error_code(code ? code : EIO, std::generic_category()).message(); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // A final link is refused by O_NOFOLLOW: it is not a regular file either.
    if (fd < 0) return fail(errno == ELOOP ? std::string("not a regular file") : error_text(errno));
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
        ::close(*held);
        delete held;
    });
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(error_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(error_text(errno));
        }
        if (got == 0) return bytes;
        if (static_cast<std::size_t>(got) > limit - bytes.size()) return fail(fmt::format("larger than {} bytes", limit));
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tarnwick
