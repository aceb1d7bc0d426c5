#include "common/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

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

namespace {

// Closes a descriptor when it goes out of scope.
struct HeldDescriptor {
    int fd = -1;
    explicit HeldDescriptor(int held) : fd(held) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int held) {
        if (fd >= 0) ::close(fd);
        fd = held;
    }
};

}  // namespace

Result<std::string> read_record_file(const std::filesystem::path& folder, const std::filesystem::path& inside,
                                     std::size_t limit) {
    HeldDescriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.fd < 0) return fail(system_error_text(errno));
    std::vector<std::filesystem::path> components(inside.begin(), inside.end());
    std::erase_if(components, [](const auto& component) { return component.empty(); });
    if (components.empty()) return fail("not a regular file");
    std::filesystem::path walked;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        walked /= components[i];
        const int next = ::openat(at.fd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int code = errno;
            struct stat entry {};
            if ((code == ENOTDIR || code == ELOOP) &&
                ::fstatat(at.fd, components[i].c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
                return fail(fmt::format("{} is a link and is not followed", walked.string()));
            }
            return fail(system_error_text(code));
        }
        at.reset(next);
    }
    const int fd =
        ::openat(at.fd, components.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // A final link is refused by O_NOFOLLOW: it is not a regular file either.
    if (fd < 0) return fail(errno == ELOOP ? std::string("not a regular file") : system_error_text(errno));
    const HeldDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (got == 0) return bytes;
        if (static_cast<std::size_t>(got) > limit - bytes.size()) return fail(fmt::format("larger than {} bytes", limit));
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tarnwick
