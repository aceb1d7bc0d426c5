#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace tarnwick::platform {
namespace {

std::unexpected<std::string> system_failure(int code) {
    return fail(std::error_code(code, std::generic_category()).message());
}

}  // namespace

Result<FileLock> FileLock::open_lock_file(const std::filesystem::path& path) {
    // Non-blocking open: a FIFO planted in its place must not hang the opener.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return system_failure(errno);
    FileLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return system_failure(errno);
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    return lock;
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& path, const StopCheck& stop) {
    auto lock = open_lock_file(path);
    if (!lock) return lock;
    // A blocking flock cannot be woken by the stop: a stoppable wait asks again between pauses.
    const int how = stop ? LOCK_EX | LOCK_NB : LOCK_EX;
    while (::flock(lock->fd_, how) != 0) {
        if (errno == EWOULDBLOCK && stop) {
            if (stop()) return fail(std::string(kLockWaitStopped));
            std::this_thread::sleep_for(kStopPollInterval);
            continue;
        }
        if (errno != EINTR) return system_failure(errno);
    }
    return lock;
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
    auto lock = open_lock_file(path);
    if (!lock) return fail(lock.error());
    while (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        if (errno != EINTR) return system_failure(errno);
    }
    return std::optional<FileLock>(std::move(*lock));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnwick::platform
