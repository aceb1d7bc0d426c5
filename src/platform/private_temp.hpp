// Short-lived files of one user that no other user can see, steer or plant: a folder of the
// user's own under the temporary folder, and files created exclusively inside it that are removed
// when their handle goes.
//
// POSIX: the folder is "tarnwick-{uid}", made with mode 0700, and accepted only when it is a real
// folder (not a link) owned by the user, its mode then narrowed to 0700; files are created with
// openat(O_CREAT|O_EXCL|O_NOFOLLOW, 0600) inside the opened folder, and held with a shared flock
// for as long as the handle lives, so a sweep of stale files (platform/stale_files) leaves a file
// in use alone however long ago it was written, and a second process creating the same name is
// refused instead of removing it. A file is removed (stale, or its handle gone) only while it
// is the one at its name and nobody else holds it. Windows would use
// GetTempPathW (already per user) and CreateFileW with CREATE_NEW and FILE_FLAG_DELETE_ON_CLOSE.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarnwick::platform {

// The user's private folder under `temporary_root`, created when missing. The error is
// "{folder}: {reason}".
Result<std::filesystem::path> private_temp_folder(const std::filesystem::path& temporary_root);

// The error of PrivateTempFile::create when a live handle, in this process or another, has the name.
inline constexpr std::string_view kTempFileHeld = "in use by another install";

class PrivateTempFile {
public:
    // Creates `name` (one plain name) in `folder` exclusively; a stale file of that name left by an
    // earlier run is removed first. The error is kTempFileHeld when a live handle holds a file of
    // that name (or creates one at the same moment), else the system's message alone.
    static Result<PrivateTempFile> create(const std::filesystem::path& folder, std::string_view name);

    PrivateTempFile(PrivateTempFile&& other) noexcept;
    PrivateTempFile& operator=(PrivateTempFile&& other) noexcept;
    ~PrivateTempFile();  // closes the file and removes it

    // Writes all of `bytes`; a write that stores nothing counts as failed.
    Result<void> write(std::string_view bytes);
    // Closes the file for writing (it stays on disk until the handle goes).
    Result<void> close();

    const std::filesystem::path& path() const { return path_; }

private:
    PrivateTempFile(int folder_fd, int file_fd, int hold_fd, std::string name, std::filesystem::path path);
    void discard() noexcept;

    int folder_fd_ = -1;
    int file_fd_ = -1;
    int hold_fd_ = -1;  // keeps the shared lock after the file is closed for writing
    std::string name_;
    std::filesystem::path path_;
};

}  // namespace tarnwick::platform
