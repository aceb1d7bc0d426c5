// An advisory lock that holds across launcher processes (the window and the tool, or two
// windows) and across threads: each holder opens the lock file on its own, so two holders in one
// process exclude each other too.
//
// Linux: open with O_CREAT|O_NOFOLLOW (a planted link is refused, never followed) and flock
// LOCK_EX (with LOCK_NB for try_acquire), released when the descriptor closes. Windows would open
// the file with CreateFileW (OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT) and take LockFileEx over
// its first byte (with LOCKFILE_FAIL_IMMEDIATELY for try_acquire, ERROR_LOCK_VIOLATION meaning
// "held").
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "common/stop_check.hpp"

namespace tarnwick::platform {

inline constexpr std::string_view kLockWaitStopped = "the wait for the lock was stopped";

class FileLock {
public:
    // Opens `path`, creating an empty file when nothing is there, and waits until this holder
    // alone has the lock. The error is the system's description, or kLockWaitStopped when `stop`
    // turned true first (asked while the lock is held elsewhere).
    static Result<FileLock> acquire(const std::filesystem::path& path, const StopCheck& stop = {});
    // The same without waiting: none when another holder has the lock now.
    static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // releases the lock

private:
    explicit FileLock(int fd) : fd_(fd) {}
    static Result<FileLock> open_lock_file(const std::filesystem::path& path);
    int fd_ = -1;
};

}  // namespace tarnwick::platform
