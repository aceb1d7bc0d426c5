/*
 * Writes files by filling a temporary beside the destination and renaming it into place, and
 * reads, lists, digests and removes entries without being led astray by links or special files. A
 * write runs create, write, flush, then place or commit; the pending file keeps its folder open
 * throughout, so these steps act on one folder even if its path is renamed. Destruction removes a
 * temporary that was not renamed. Reads go through one opener that checks the open descriptor, and
 * the listing functions share one loop that also closes the listing. Error codes are saved before
 * any cleanup call that could overwrite errno.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"
#include "platform/linux/descriptors.hpp"

namespace tarnwick::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
// Keeps a temporary name within 1 + 200 + 5 + 16 = 222 bytes, below the usual Linux limit of 255
// bytes for a name.
constexpr std::size_t kTemporaryNameLimit = 200;
constexpr std::size_t kRandomDigits = 16;

std::unexpected<PlaceError> place_failure(PlaceFailure kind, int code) {
    return std::unexpected(PlaceError{kind, system_error_text(code)});
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// The recogniser below must accept what is built here, so change the two together. Each thread has
// its own generator, which needs no lock. Two processes may still draw the same digits, and the
// exclusive creation in open settles that.
std::string temporary_name_for(std::string_view name) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format(".{}{}{:016x}", name.substr(0, kTemporaryNameLimit), kTemporaryMark, generator());
}

bool is_launcher_temporary_name(std::string_view name) {
    // "." + at least one byte of the name + ".tmp-" + 16 lower-case hexadecimal digits.
    if (name.size() < 1 + 1 + kTemporaryMark.size() + kRandomDigits || name.front() != '.') return false;
    const auto digits = name.substr(name.size() - kRandomDigits);
    for (const char c : digits) {
        if (!is_lower_hex(c)) return false;
    }
    const auto rest = name.substr(0, name.size() - kRandomDigits);
    // The size check above guarantees 7 bytes here, so the subtraction cannot wrap. For ".a.tmp-"
    // followed by 16 digits, rest has 7 bytes and 7 - 5 - 1 leaves 1 for the name.
    return rest.ends_with(kTemporaryMark) && rest.size() - kTemporaryMark.size() - 1 <= kTemporaryNameLimit;
}

// The folder may be reached through a link here, while create_in_folder refuses one as the last
// component of its folder path.
Result<PendingFile> PendingFile::create(const std::filesystem::path& destination, FileAccess access) {
    return open(destination.parent_path(), destination.filename().string(), access, true);
}

Result<PendingFile> PendingFile::create_in_folder(const std::filesystem::path& folder, std::string_view name,
                                                  FileAccess access) {
    return open(folder, name, access, false);
}

Result<PendingFile> PendingFile::open(const std::filesystem::path& folder, std::string_view name, FileAccess access,
                                      bool folder_may_be_link) {
    // A folder reached through a link only needs to be found, never read: O_PATH asks for no
    // access right on it.
    const int folder_flags = folder_may_be_link ? O_PATH | O_DIRECTORY | O_CLOEXEC
                                                : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A bare file name has an empty parent path, which stands for the working folder.
    const int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), folder_flags);
    if (folder_fd < 0) return fail(system_error_text(errno));
    // An owner-only file has its mode from the start: no other user can open it before the
    // secret is in.
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    // A taken name is retried with fresh digits, at most 17 tries in all (attempt 0 to 16); any
    // other error ends the loop at once.
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_name_for(name);
        const int file_fd = ::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     mode);
        if (file_fd >= 0) {
            // From here the object owns both descriptors, so a return closes them without further
            // code. Before this point folder_fd has to be closed by hand.
            PendingFile file(folder_fd, file_fd, folder, std::move(temp), std::string(name));
            // The umask may have taken the owner's own bits away.
            if (access == FileAccess::owner_only && ::fchmod(file_fd, 0600) != 0) {
                return fail(system_error_text(errno));  // `file` removes the temporary file
            }
            return file;
        }
        const int code = errno;
        if (code != EEXIST || attempt >= 16) {
            ::close(folder_fd);
            return fail(system_error_text(code));
        }
    }
}

// Takes ownership of both descriptors. The two paths are built from the members because the string
// parameters have already been moved from, so the name members must be declared before the paths.
PendingFile::PendingFile(int folder_fd, int file_fd, std::filesystem::path folder, std::string temp_name,
                         std::string name)
    : folder_fd_(folder_fd),
      file_fd_(file_fd),
      temp_name_(std::move(temp_name)),
      name_(std::move(name)),
      temp_path_(folder / temp_name_),
      destination_(folder / name_) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_fd_(other.folder_fd_),
      file_fd_(other.file_fd_),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      temp_path_(std::move(other.temp_path_)),
      destination_(std::move(other.destination_)),
      placed_(other.placed_) {
    // With both descriptors at -1 the source's destructor does nothing; otherwise it would close
    // descriptors now owned here and unlink the temporary.
    other.folder_fd_ = other.file_fd_ = -1;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // Whatever this object held goes first, including its temporary file if that was not
        // placed.
        discard();
        folder_fd_ = other.folder_fd_;
        file_fd_ = other.file_fd_;
        temp_name_ = std::move(other.temp_name_);
        name_ = std::move(other.name_);
        temp_path_ = std::move(other.temp_path_);
        destination_ = std::move(other.destination_);
        placed_ = other.placed_;
        other.folder_fd_ = other.file_fd_ = -1;
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

// Can run repeatedly, since the descriptors end at -1. The unlink goes through the open folder, so
// it must come before that descriptor is closed.
void PendingFile::discard() noexcept {
    if (file_fd_ >= 0) ::close(file_fd_);
    if (folder_fd_ >= 0) {
        if (!placed_) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
        ::close(folder_fd_);
    }
    file_fd_ = folder_fd_ = -1;
}

// Must come before place, which gives up the file descriptor.
Result<void> PendingFile::write(std::string_view bytes) { return write_all(file_fd_, bytes); }

// Without sync this succeeds and does nothing. With sync it waits for the file's contents to reach
// storage, which has to happen before the rename makes them visible under the final name.
Result<void> PendingFile::flush(bool sync) {
    if (sync && ::fsync(file_fd_) != 0) return fail(system_error_text(errno));
    return {};
}

// Can be used once: the file descriptor is gone afterwards, whatever the outcome. On failure the
// temporary stays until this object is destroyed or assigned to.
std::expected<void, PlaceError> PendingFile::place(Placement placement) {
    // Closing comes first because some file systems report a failed write only at close. A failure
    // here leaves the destination as it was.
    const int closed = ::close(file_fd_);
    file_fd_ = -1;
    if (closed != 0) return place_failure(PlaceFailure::close, errno);
    if (placement == Placement::replace) {
        // Both names are in the same folder, so the rename stays within one file system and swaps
        // the entry in one step: a reader finds the old file or the new one.
        if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
            return place_failure(PlaceFailure::other, errno);
        }
        placed_ = true;
        return {};
    }
    // The kernel checks for an existing name and renames in one step; a separate check beforehand
    // would leave a gap for another process to take the name.
    if (::renameat2(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = true;
        return {};
    }
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // The file system cannot rename without replacing: a hard link fails just as surely
        // when the name is taken (the temporary name goes when this file does).
        if (::linkat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str(), 0) == 0) return {};
        code = errno;
    }
    // EEXIST can come from the rename or from the link, and both mean that the name is in use.
    return place_failure(code == EEXIST ? PlaceFailure::taken : PlaceFailure::other, code);
}

// Replaces an existing destination and passes on just the error text, dropping the failure kind
// that place reports.
Result<void> PendingFile::commit() {
    auto placed = place(Placement::replace);
    if (!placed) return fail(std::move(placed.error().text));
    return {};
}

// Each early return destroys the pending file and with it the temporary, so a failed step leaves
// the old contents at the path. The step's name in the message tells where it stopped.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents, bool sync,
                                   FileAccess access) {
    const auto shown = path_text(path);
    auto file = PendingFile::create(path, access);
    if (!file) return fail(fmt::format("create {}: {}", shown, file.error()));
    if (auto written = file->write(contents); !written) {
        return fail(fmt::format("write {}: {}", shown, written.error()));
    }
    if (auto flushed = file->flush(sync); !flushed) {
        return fail(fmt::format("flush {}: {}", shown, flushed.error()));
    }
    if (auto committed = file->commit(); !committed) {
        return fail(fmt::format("create {}: {}", shown, committed.error()));
    }
    return {};
}

// Folders that already exist are accepted and keep their mode, even for owner-only access.
Result<void> create_folders(const std::filesystem::path& folder, FileAccess access) {
    if (access == FileAccess::usual) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(error.message());
        return {};
    }
    // Top down, so each folder made here is private before anything goes inside it.
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // "/srv/x/" splits into "/", "srv", "x" and an empty part for the trailing slash; the
        // first and last name nothing to create.
        if (made == made.root_path() || part.empty()) continue;
        if (::mkdir(made.c_str(), 0700) == 0) {
            // The umask can take bits away from the mode given to mkdir, so the mode is set again.
            if (::chmod(made.c_str(), 0700) != 0) return fail(system_error_text(errno));
            continue;
        }
        const int error = errno;
        std::error_code ignored;
        // Follows links, so a link to a folder counts as a folder. Anything else at the name is
        // reported as ENOTDIR, since "exists" would not explain the failure.
        if (error == EEXIST && std::filesystem::is_directory(made, ignored)) continue;
        return fail(system_error_text(error == EEXIST ? ENOTDIR : error));
    }
    return {};
}

// Looks at the entry itself, so a dangling link exists. A status that cannot be determined, such
// as when access is denied, answers false.
bool entry_exists(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder / name, error);
    return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

namespace {

// Reads the listing to its end, handing on each name but "." and "..", and closes it.
std::expected<void, FolderListingError> visit_entry_names(DIR* listing,
                                                          const std::function<void(std::string_view)>& visit) {
    for (;;) {
        // readdir returns null both at the end and on error, and errno alone tells them apart. It
        // is cleared on each round because the visitor may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        // The view points into the listing's own storage and can be overwritten by the next
        // readdir, so a visitor that keeps a name must copy it.
        if (name != "." && name != "..") visit(name);
    }
    const int code = errno;
    ::closedir(listing);
    if (code != 0) return std::unexpected(FolderListingError{false, system_error_text(code)});
    return {};
}

// Takes over the listing, which is closed on success and on failure. An error part way drops the
// names gathered so far.
std::expected<std::vector<std::string>, FolderListingError> read_entry_names(DIR* listing) {
    std::vector<std::string> names;
    auto read = visit_entry_names(listing, [&](std::string_view name) { names.emplace_back(name); });
    if (!read) return std::unexpected(std::move(read.error()));
    return names;
}

// The flag sets a missing folder apart from one that could not be read.
FolderListingError listing_error(int code) { return FolderListingError{code == ENOENT, system_error_text(code)}; }

DIR* open_listing(const std::filesystem::path& folder, FolderListingError& error) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) error = listing_error(errno);
    return listing;
}

}  // namespace

std::expected<std::vector<std::string>, FolderListingError> folder_entry_names(const std::filesystem::path& folder) {
    FolderListingError error;
    DIR* listing = open_listing(folder, error);
    if (listing == nullptr) return std::unexpected(std::move(error));
    return read_entry_names(listing);
}

// Names are handed on as they are read, so the visitor may have seen some before an error is
// returned.
std::expected<void, FolderListingError> visit_folder_entry_names(const std::filesystem::path& folder,
                                                                 const std::function<void(std::string_view)>& visit) {
    FolderListingError error;
    DIR* listing = open_listing(folder, error);
    if (listing == nullptr) return std::unexpected(std::move(error));
    return visit_entry_names(listing, visit);
}

std::expected<std::vector<std::string>, FolderListingError> folder_entry_names_at(int folder_fd) {
    // A listing of its own: reading moves a descriptor's position, and closedir closes it.
    const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the listing owns the new descriptor and closedir closes it. On failure it still
    // belongs to this function, hence the close below.
    DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (listing == nullptr) {
        const int code = errno;
        if (listing_fd >= 0) ::close(listing_fd);
        return std::unexpected(listing_error(code));
    }
    return read_entry_names(listing);
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before the new one is taken; the self-assignment check
        // keeps that from closing the one being kept.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The last step of every read of a file that may have been planted: no blocking open (a FIFO
// would wait for a writer), no final link, nothing but a regular file.
std::expected<ReadableFile, FileOpenError> open_regular_at(int folder_fd, const char* name) {
    // Wrapped at once, so the refusals below also close it.
    ReadableFile file(::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.descriptor() < 0) {
        const int code = errno;
        // A final link is refused by O_NOFOLLOW: it is not a regular file either.
        if (code == ELOOP) return std::unexpected(FileOpenError{false, "not a regular file"});
        return std::unexpected(FileOpenError{code == ENOENT, system_error_text(code)});
    }
    struct stat info {};
    // The type is read from the open descriptor, not by name, so the file checked is the file
    // later read even if the name is replaced meanwhile.
    if (::fstat(file.descriptor(), &info) != 0) return std::unexpected(FileOpenError{false, system_error_text(errno)});
    if (!S_ISREG(info.st_mode)) return std::unexpected(FileOpenError{false, "not a regular file"});
    return file;
}

constexpr std::size_t kReadPiece = std::size_t{64} << 10;

}  // namespace

// A relative path starts at the working folder. Links in the leading folders are followed; just
// the last component may not be one.
std::expected<ReadableFile, FileOpenError> open_regular_file(const std::filesystem::path& path) {
    return open_regular_at(AT_FDCWD, path.c_str());
}

// Starts at the descriptor's current position, so a second call on the same file returns just what
// follows the first.
Result<std::string> read_open_file(const ReadableFile& file, std::size_t limit) {
    // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
    const std::size_t most = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    struct stat info {};
    std::size_t room = kReadPiece;
    if (::fstat(file.descriptor(), &info) == 0 && info.st_size >= 0) {
        // Room for the whole file and the byte that shows its end, in one allocation when it
        // does not grow meanwhile.
        room = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), most - 1)) +
               1;
    }
    // With a limit of 10, a 10-byte file gets 11 bytes of room and the spare byte lets the next
    // read report the end. A 20-byte file also gets 11, fills them and is refused.
    std::string bytes(std::min(room, most), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used >= most) return fail(fmt::format("larger than {} bytes", limit));
            // Growth happens when the reported size was too small, as for a file that reports 0:
            // its room goes from 1 byte to 1 + 65536. The buffer always ends up larger than used,
            // so a read of 0 means the end of the file.
            bytes.resize(std::min(most, std::max(used * 2, used + kReadPiece)));
        }
        const ssize_t got = ::read(file.descriptor(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > limit) return fail(fmt::format("larger than {} bytes", limit));
    bytes.resize(used);
    return bytes;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    auto file = open_regular_file(path);
    if (!file) return fail(std::move(file.error().text));
    return read_open_file(*file, limit);
}

// Works through a fixed 64 KiB buffer, so memory use does not depend on the file's size and no
// limit is needed. An empty file yields the digest of no bytes.
Result<std::string> file_digest_hex(DigestAlgorithm algorithm, const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return fail(std::move(file.error().text));
    DigestStream stream(algorithm);
    std::vector<char> buffer(kReadPiece);
    for (;;) {
        const ssize_t got = ::read(file->descriptor(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (got == 0) return stream.finish_hex();
        stream.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

// Opens one component at a time relative to the folder before it: for "a/b/c.txt", a and b are
// opened as folders and c.txt as a regular file. A link at any of these steps is refused, whereas
// the starting folder may itself be one.
Result<std::string> read_record_file(const std::filesystem::path& folder, const std::filesystem::path& inside,
                                     std::size_t limit) {
    ReadableFile at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.descriptor() < 0) return fail(system_error_text(errno));
    std::vector<std::filesystem::path> components(inside.begin(), inside.end());
    // A trailing slash leaves an empty last component, which would otherwise be taken as the
    // file's name.
    std::erase_if(components, [](const auto& component) { return component.empty(); });
    if (components.empty()) return fail("not a regular file");
    std::filesystem::path walked;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        walked /= components[i];
        const int next = ::openat(at.descriptor(), components[i].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int code = errno;
            struct stat entry {};
            // A link and a plain file can fail with the same code here, so the entry is examined
            // to choose the message. It is refused either way.
            if ((code == ENOTDIR || code == ELOOP) &&
                ::fstatat(at.descriptor(), components[i].c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(entry.st_mode)) {
                return fail(fmt::format("{} is a link and is not followed", walked.string()));
            }
            return fail(system_error_text(code));
        }
        // Closes the parent folder, which is no longer needed once the next one is open.
        at = ReadableFile(next);
    }
    auto file = open_regular_at(at.descriptor(), components.back().c_str());
    if (!file) return fail(std::move(file.error().text));
    return read_open_file(*file, limit);
}

// Removes the entry itself, so a link goes and its target stays. A folder is refused, and a
// missing name is an error.
Result<void> remove_file_entry(const std::filesystem::path& folder, std::string_view name) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return fail(system_error_text(errno));
    const std::string entry(name);
    const int removed = ::unlinkat(folder_fd, entry.c_str(), 0);
    const int code = errno;
    ::close(folder_fd);
    if (removed != 0) return fail(system_error_text(code));
    return {};
}

}  // namespace tarnwick::platform
