// An advisory lock that holds across launcher processes (the window and the tool, or two
// windows) and across threads: each holder opens the lock file on its own, so two holders in one
// process exclude each other too.
//
// A lock taken for many different paths (one per instance folder) would leave a lock file per
// path ever locked; such a lock is taken with `LockFileRemoval::on_release`, and its holder
// removes the file while it still holds the lock. Another holder may have opened the file just
// before that removal and get the lock of a file no path names any more, so a holder that gets
// the lock first checks that the path still names the file it locked, and otherwise opens the
// path afresh. Every holder of such a path must take it this way.
//
// Linux: open with O_CREAT|O_NOFOLLOW (a planted link is refused, never followed), read-only
// where the file is there but may not be written (flock asks for no write access), and flock
// LOCK_EX (with LOCK_NB for try_acquire), released when the descriptor closes; the check compares
// the device and inode of the descriptor with those of the path (lstat), and the removal unlinks
// the path before the descriptor closes. Windows would open the file with CreateFileW
// (OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_DELETE) and take LockFileEx over its
// first byte (with LOCKFILE_FAIL_IMMEDIATELY for try_acquire, ERROR_LOCK_VIOLATION meaning
// "held"); the check compares the file IDs (GetFileInformationByHandleEx, FileIdInfo) of the
// handle and of the path, and the removal marks the file deleted with POSIX semantics
// (FILE_DISPOSITION_INFO_EX) before the handle closes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "common/stop_check.hpp"

namespace tarnwick::platform {

enum class LockFileRemoval { never, on_release };

inline constexpr std::string_view kLockWaitStopped = "the wait for the lock was stopped";

class FileLock {
public:
    // Opens `path`, creating an empty file when nothing is there, and waits until this holder
    // alone has the lock; a file this user may read but not write locks too. The error is the
    // system's description, "not a regular file" for a FIFO, a device or a link there, or
    // kLockWaitStopped when `stop` turned true first (asked while the lock is held elsewhere).
    static Result<FileLock> acquire(const std::filesystem::path& path, const StopCheck& stop = {});
    // The same without waiting: none when another holder has the lock now.
    static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path,
                                                       LockFileRemoval removal = LockFileRemoval::never);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // releases the lock, removing the file first when it was taken so

    // The open lock file, for a child process that is to hold the lock too
    // (platform/child_process); Windows: the file's handle.
    int native_handle() const { return fd_; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    static Result<FileLock> open_lock_file(const std::filesystem::path& path);
    void release() noexcept;
    int fd_ = -1;
    std::filesystem::path removed_on_release_;  // empty when the file stays
};

}  // namespace tarnwick::platform
