// File operations that a planted link cannot redirect, and opening a file for reading.
//
// A new file put into one folder without ever replacing what is there: the bytes go to a fresh
// temporary file in that folder and are moved to their name only if the name is still free.
// The folder is held open from the start, so swapping it for a link afterwards redirects nothing,
// and the temporary file is created exclusively, so no planted file or link is written through.
//
// POSIX: openat with O_CREAT|O_EXCL|O_NOFOLLOW and renameat2(RENAME_NOREPLACE), falling back to
// linkat where the file system cannot rename that way. Windows would use CreateFileW with
// CREATE_NEW and MoveFileExW without MOVEFILE_REPLACE_EXISTING.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tarnwick::platform {

// What went wrong, so callers can word each case in their own terms.
enum class ExclusiveFileFailure { open, write, flush, exists };

struct ExclusiveFileError {
    ExclusiveFileFailure kind = ExclusiveFileFailure::open;
    std::string text;  // the system's description
};

class ExclusiveFile {
public:
    // Opens `folder` (which must not be a link) and a temporary file in it meant to become `name`.
    static std::expected<ExclusiveFile, ExclusiveFileError> create(const std::filesystem::path& folder,
                                                                   std::string_view name);
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ~ExclusiveFile();  // removes the temporary file unless it was placed

    // Writes all of `bytes`; a write that stores nothing counts as failed.
    std::expected<void, ExclusiveFileError> write(std::string_view bytes);
    // Closes the file and gives it its name; `exists` when something took the name meanwhile
    // (the temporary file is then removed and the other entry left alone).
    std::expected<void, ExclusiveFileError> place();

private:
    ExclusiveFile(int folder_fd, int file_fd, std::string temp_name, std::string name);
    void discard() noexcept;

    int folder_fd_ = -1;
    int file_fd_ = -1;
    std::string temp_name_;
    std::string name_;
    bool placed_ = false;
};

// Whether anything, a dangling link included, is at `name` inside the folder.
bool entry_exists(const std::filesystem::path& folder, std::string_view name);

// The names of every entry of `folder` ("." and ".." aside), whatever each one is, in no
// particular order: one read of the folder in place of a lookup per name. The error is the
// system's description; `missing` tells an absent folder from one that cannot be read.
struct FolderListingError {
    bool missing = false;
    std::string text;
};
std::expected<std::vector<std::string>, FolderListingError> folder_entry_names(const std::filesystem::path& folder);

// Opens an existing file for reading (not inherited by child processes): its descriptor, which
// the caller owns. The error is the system's description.
Result<int> open_for_reading(const std::filesystem::path& path);

// Deletes the entry `name` of `folder` (which must not be a link) as a file: a link itself, never
// what it points to; a folder is refused. The error is the system's description.
Result<void> remove_file_entry(const std::filesystem::path& folder, std::string_view name);

}  // namespace tarnwick::platform
