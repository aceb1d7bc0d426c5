// Files that appear whole or not at all. The bytes go to a fresh temporary file beside the
// destination (".NAME.tmp-RANDOM", created exclusively) and are renamed over the destination
// only once complete, so a reader (a running game, a later launch, a second writer) sees either
// the old file or the whole new one, and a killed or failed write leaves no partial destination.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarnwick {

// Who may read what is written: the umask's usual choice, or the user alone (mode 0600 for the
// file and 0700 for every folder made for it, whatever the umask; secrets at rest).
// Windows: the user's own folders already keep others out; nothing further is set.
enum class FileAccess { usual, owner_only };

// One file being written. Destroying it before `commit` removes the temporary file.
// Every error is the file-system message alone; callers add their step and path.
class PendingFile {
public:
    static Result<PendingFile> create(const std::filesystem::path& destination,
                                      FileAccess access = FileAccess::usual);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    ~PendingFile();

    // A write that stores nothing counts as a failure.
    Result<void> write(std::string_view bytes);
    // Hands buffered bytes to the system; with `sync`, also waits until they are on the disk.
    Result<void> flush(bool sync);
    // Closes the file and renames it over the destination (replacing what was there).
    Result<void> commit();

    const std::filesystem::path& temp_path() const { return temp_path_; }
    const std::filesystem::path& destination() const { return destination_; }

private:
    PendingFile(std::filesystem::path destination, std::filesystem::path temp_path, std::FILE* file);
    void discard() noexcept;

    std::filesystem::path destination_;
    std::filesystem::path temp_path_;
    std::FILE* file_ = nullptr;
    bool done_ = false;
};

// The temporary name used for a destination, with a random part (exposed for tests).
std::filesystem::path temporary_sibling_path(const std::filesystem::path& destination);

// Writes the whole text to the path through a PendingFile. Errors: "create {}: {}" (the
// temporary file or the rename), "write {}: {}", "flush {}: {}" with the destination's text.
// The parent folder must exist. `sync` makes the write durable before the rename.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   bool sync = false, FileAccess access = FileAccess::usual);

// Creates the folder and every missing one above it; an existing folder is left as it is. The
// error is the file-system message alone.
Result<void> create_folders(const std::filesystem::path& folder, FileAccess access = FileAccess::usual);

}  // namespace tarnwick
