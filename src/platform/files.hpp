// File operations that a planted link cannot redirect, the launcher's one way of writing a file
// that appears whole or not at all, and opening a file for reading.
//
// A file being written goes to a fresh temporary file beside its destination, created
// exclusively (a planted file or link at that name is never written through) inside a folder
// held open from the start (swapping the folder afterwards redirects nothing), and gets its name
// only once complete: a reader sees the old file or the whole new one, and a killed or failed
// write leaves no partial destination, only, at worst, a temporary file that
// `is_launcher_temporary_name` recognises.
//
// POSIX: openat with O_CREAT|O_EXCL|O_NOFOLLOW, then renameat (replacing) or
// renameat2(RENAME_NOREPLACE), falling back to linkat where the file system cannot rename that
// way. Windows would use CreateFileW with CREATE_NEW, MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING and FlushFileBuffers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.hpp"
#include "common/result.hpp"

namespace tarnwick::platform {

// Who may read what is written: the umask's usual choice, or the user alone (mode 0600 for the
// file and 0700 for every folder made for it, whatever the umask; secrets at rest).
// Windows: the user's own folders already keep others out; nothing further is set.
enum class FileAccess { usual, owner_only };

// The temporary name a file that is to become `name` is written under: ".{name}.tmp-{16 hex}"
// (the name cut to 200 bytes, so the whole stays within the usual 255-byte limit), with a fresh
// random part each time.
std::string temporary_name_for(std::string_view name);
// Whether `name` (one file name, no folder) has the shape `temporary_name_for` gives, i.e. is a
// leftover of an interrupted write.
bool is_launcher_temporary_name(std::string_view name);

// Whether the destination may be replaced when the file is put in place.
enum class Placement { replace, never_replace };

// Why putting a file in place failed, so callers can word each case in their own terms.
enum class PlaceFailure { close, taken, other };
struct PlaceError {
    PlaceFailure kind = PlaceFailure::other;
    std::string text;  // the system's description
};

// One file being written. Destroying it before it is placed removes the temporary file. Every
// error is the file-system message alone; callers add their step and path.
class PendingFile {
public:
    // A file meant to become `destination`; the folder is reached as named (links followed).
    static Result<PendingFile> create(const std::filesystem::path& destination, FileAccess access = FileAccess::usual);
    // A file meant to become `name` inside `folder`, which must not itself be a link.
    static Result<PendingFile> create_in_folder(const std::filesystem::path& folder, std::string_view name,
                                                FileAccess access = FileAccess::usual);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    ~PendingFile();

    // Writes all of `bytes`; a write that stores nothing counts as a failure.
    Result<void> write(std::string_view bytes);
    // With `sync`, waits until the written bytes are on the disk (nothing is buffered here).
    Result<void> flush(bool sync);
    // Closes the file and gives it its name. With `never_replace`, `taken` when something has
    // the name (the temporary file is then removed and the other entry left alone).
    std::expected<void, PlaceError> place(Placement placement);
    // `place(Placement::replace)` with the error's text alone.
    Result<void> commit();

    const std::filesystem::path& temp_path() const { return temp_path_; }
    const std::filesystem::path& destination() const { return destination_; }

private:
    static Result<PendingFile> open(const std::filesystem::path& folder, std::string_view name, FileAccess access,
                                    bool folder_may_be_link);
    PendingFile(int folder_fd, int file_fd, std::filesystem::path folder, std::string temp_name, std::string name);
    void discard() noexcept;

    int folder_fd_ = -1;
    int file_fd_ = -1;
    std::string temp_name_;
    std::string name_;
    std::filesystem::path temp_path_;
    std::filesystem::path destination_;
    bool placed_ = false;
};

// Writes the whole text to the path through a PendingFile, replacing what is there. Errors:
// "create {}: {}" (the temporary file or the rename), "write {}: {}", "flush {}: {}" with the
// destination's text. The parent folder must exist. `sync` makes the write durable before the
// rename.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents, bool sync = false,
                                   FileAccess access = FileAccess::usual);

// Creates the folder and every missing one above it; an existing folder is left as it is. The
// error is the file-system message alone.
Result<void> create_folders(const std::filesystem::path& folder, FileAccess access = FileAccess::usual);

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
// The same names handed to `visit` one at a time as they are read (each view lasts for the call
// only), for a caller that keeps thousands of them without an allocation each.
std::expected<void, FolderListingError> visit_folder_entry_names(const std::filesystem::path& folder,
                                                                 const std::function<void(std::string_view)>& visit);

// A file open for reading (not inherited by child processes), closed when the handle goes unless
// its descriptor was handed on with `release`.
class ReadableFile {
public:
    explicit ReadableFile(int fd) : fd_(fd) {}
    ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int descriptor() const { return fd_; }
    // The descriptor, now the caller's to close.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Why a file could not be opened as a regular file: `missing` tells an absent one apart.
struct FileOpenError {
    bool missing = false;
    std::string text;  // "not a regular file", or the system's description
};

// A file of the data folder, the cache or an instance, where someone else may have planted
// anything: opened without blocking and without following a final link (a link there, a FIFO, a
// device or a folder is refused as "not a regular file"), so nothing planted there can hang the
// reader or lead it elsewhere. Folders on the way are reached as named.
std::expected<ReadableFile, FileOpenError> open_regular_file(const std::filesystem::path& path);

// The rest of an open file, at most `limit` bytes of it; past that "larger than {limit} bytes".
// The bytes are read straight into the answer (no copy of them stays behind in a buffer). Other
// errors are the system's description.
Result<std::string> read_open_file(const ReadableFile& file, std::size_t limit);

// `open_regular_file` and `read_open_file` in one: the launcher's one way of reading a whole file
// of its own into memory, each kind of document with the bound that suits it. The error is the
// text alone (the caller adds its step).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// The digest of a whole file opened with `open_regular_file`, read in pieces (nothing is kept, so
// no size bound). The error is the text alone.
Result<std::string> file_digest_hex(DigestAlgorithm algorithm, const std::filesystem::path& path);

// The most a small record file (an instance's pack metadata or pack index) may hold.
inline constexpr std::size_t kRecordFileLimit = std::size_t{16} << 20;

// A file that someone else may have planted, at `inside` (plain relative components) below
// `folder` (taken as given: the caller has resolved it). No component below `folder` may be a
// link, so neither a linked file nor a linked folder on the way leads the read elsewhere; the
// file is opened without blocking and read only when it is a regular file, at most `limit`
// bytes of it. So a FIFO, a device or a link (to /dev/zero, or out of the folder) answers at
// once. Errors: "not a regular file", "{component} is a link and is not followed" (a folder on
// the way), "larger than {limit} bytes", or the system's description.
Result<std::string> read_record_file(const std::filesystem::path& folder, const std::filesystem::path& inside,
                                     std::size_t limit = kRecordFileLimit);

// Deletes the entry `name` of `folder` (which must not be a link) as a file: a link itself, never
// what it points to; a folder is refused. The error is the system's description.
Result<void> remove_file_entry(const std::filesystem::path& folder, std::string_view name);

}  // namespace tarnwick::platform
