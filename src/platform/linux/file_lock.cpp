#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/system_error.hpp"

namespace tarnwick::platform {
namespace {

std::unexpected<std::string> system_failure(int code) { return fail(system_error_text(code)); }

// Whether `path` still names the file open on `fd` (and not a new one made after a removal).
bool path_names_file(const std::filesystem::path& path, int fd) {
    struct stat at_path {};
    struct stat held {};
    if (::lstat(path.c_str(), &at_path) != 0 || ::fstat(fd, &held) != 0) return false;
    return at_path.st_dev == held.st_dev && at_path.st_ino == held.st_ino;
}

}  // namespace

Result<FileLock> FileLock::open_lock_file(const std::filesystem::path& path) {
    // Non-blocking open: a FIFO planted in its place must not hang the opener.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        // A final link is refused by O_NOFOLLOW: it is not a regular file either.
        if (code == ELOOP) return fail("not a regular file");
        // flock needs no write access: a lock file this user may only read (left by a run as
        // another user, made immutable, on a read-only mount) locks as well as any other.
        if (code == EACCES || code == EPERM || code == EROFS) {
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) return system_failure(code);
    }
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

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path, LockFileRemoval removal) {
    for (;;) {
        auto lock = open_lock_file(path);
        if (!lock) return fail(lock.error());
        while (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return std::optional<FileLock>();
            if (errno != EINTR) return system_failure(errno);
        }
        if (removal == LockFileRemoval::never) return std::optional<FileLock>(std::move(*lock));
        // The last holder removed the file after this one opened it: what is locked here is a
        // file nobody else will open again, so the lock is that of the path's new file.
        if (!path_names_file(path, lock->fd_)) continue;
        lock->removed_on_release_ = path;
        return std::optional<FileLock>(std::move(*lock));
    }
}

void FileLock::release() noexcept {
    if (fd_ < 0) return;
    // Removed while still held, so a holder that opens it from now on finds it gone once it has
    // the lock; a file that something else has put at the path since is not this lock's.
    if (!removed_on_release_.empty() && path_names_file(removed_on_release_, fd_)) {
        (void)::unlink(removed_on_release_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    removed_on_release_.clear();
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_), removed_on_release_(std::move(other.removed_on_release_)) {
    other.fd_ = -1;
    other.removed_on_release_.clear();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        removed_on_release_ = std::move(other.removed_on_release_);
        other.fd_ = -1;
        other.removed_on_release_.clear();
    }
    return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace tarnwick::platform
