// An advisory lock that holds across launcher processes (the window and the tool, or two
// windows) and across threads: each holder opens the lock file on its own, so two holders in one
// process exclude each other too.
//
// Linux: open with O_CREAT|O_NOFOLLOW (a planted link is refused, never followed) and flock
// LOCK_EX, released when the descriptor closes. Windows would open the file with CreateFileW
// (OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT) and take LockFileEx over its first byte.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace tarnwick::platform {

class FileLock {
public:
    // Opens `path`, creating an empty file when nothing is there, and waits until this holder
    // alone has the lock. The error is the system's description.
    static Result<FileLock> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // releases the lock

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tarnwick::platform
