/*
 * Writes files by way of a temporary sibling and a rename, and creates folders, for the owner
 * alone if asked. write_file_atomically runs create, write, flush and commit in that order and
 * returns at the first failure, leaving the PendingFile's destructor to clean up. The object owns
 * both an open stream (file_) and a name on disk (done_ is false while that name still has to be
 * removed), and the moves, commit and discard keep the two in step. Writing, flushing and
 * committing need the open stream, so none of them may follow a commit or a move away.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"

namespace tarnwick {
namespace {

std::uint64_t random_word() {
    // Each thread seeds a generator of its own once, so concurrent writers share no state and need
    // no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator();
}

}  // namespace

std::filesystem::path temporary_sibling_path(const std::filesystem::path& destination) {
    // Keep the temporary name within the usual 255-byte limit of one name.
    std::string name = destination.filename().string();
    // The fixed parts add 22 bytes (a dot, ".tmp-" and 16 hex digits), so the longest result is
    // 222 bytes.
    if (name.size() > 200) name.resize(200);
    const auto temp_name = fmt::format(".{}.tmp-{:016x}", name, random_word());
    // Staying in the destination's folder keeps both names on one file system, which rename needs
    // in order to replace the file in one step.
    return destination.parent_path() / temp_name;
}

namespace {

// Created exclusively, so a planted file or link at the name is never written through. An
// owner-only file has its mode from the start: no other user can open it before the secret is in.
std::FILE* open_exclusively(const std::filesystem::path& path, FileAccess access) {
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    // The umask may have taken the owner's own bits away.
    if (access == FileAccess::owner_only && ::fchmod(fd, 0600) != 0) {
        // close and unlink may overwrite errno, and create reads it afterwards to choose between a
        // retry and an error.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return nullptr;
    }
    // From here a successful stream owns the descriptor, and fclose closes both; on failure the
    // descriptor is still ours to close.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

}  // namespace

Result<PendingFile> PendingFile::create(const std::filesystem::path& destination, FileAccess access) {
    // Only a name that is already taken leads to another try, with a new random name: attempts 0
    // to 16, so at most 17 names. Any other error is returned at once.
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_sibling_path(destination);
        errno = 0;
        std::FILE* file = open_exclusively(temp, access);
        if (file != nullptr) return PendingFile(destination, std::move(temp), file);
        if (errno != EEXIST || attempt >= 16) return fail(system_error_text(errno));
    }
}

PendingFile::PendingFile(std::filesystem::path destination, std::filesystem::path temp_path,
                         std::FILE* file)
    : destination_(std::move(destination)), temp_path_(std::move(temp_path)), file_(file) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temp_path_(std::move(other.temp_path_)),
      file_(other.file_),
      done_(other.done_) {
    // With no stream and done_ set, the moved-from object's destructor has nothing to close or
    // remove.
    other.file_ = nullptr;
    other.done_ = true;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // The file this object was still writing is abandoned first; otherwise its stream would
        // leak and its temporary file would stay behind.
        discard();
        destination_ = std::move(other.destination_);
        temp_path_ = std::move(other.temp_path_);
        file_ = other.file_;
        done_ = other.done_;
        other.file_ = nullptr;
        other.done_ = true;
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

// May run in any state. After a successful commit both tests are false; after a failed one the
// stream is already gone but done_ is still false, so the temporary file is removed.
void PendingFile::discard() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!done_) {
        std::error_code ignored;
        std::filesystem::remove(temp_path_, ignored);
        done_ = true;
    }
}

Result<void> PendingFile::write(std::string_view bytes) {
    if (bytes.empty()) return {};
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (written != bytes.size()) return fail(system_error_text(errno));
    return {};
}

Result<void> PendingFile::flush(bool sync) {
    errno = 0;
    // The order matters: fsync covers only what the system already holds, so the stream's own
    // buffer has to be emptied first.
    if (std::fflush(file_) != 0) return fail(system_error_text(errno));
    // Windows: FlushFileBuffers.
    if (sync && ::fsync(::fileno(file_)) != 0) return fail(system_error_text(errno));
    return {};
}

Result<void> PendingFile::commit() {
    errno = 0;
    // Closing writes out whatever is still buffered, so a full disk may show up only here, and the
    // rename must wait for the result. The stream is gone even when fclose fails, so file_ is
    // cleared before the check to keep discard from closing it twice.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return fail(system_error_text(errno));
    std::error_code error;
    std::filesystem::rename(temp_path_, destination_, error);
    if (error) return fail(error.message());
    // Set only after the rename, when the temporary name no longer exists.
    done_ = true;
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   bool sync, FileAccess access) {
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

Result<void> create_folders(const std::filesystem::path& folder, FileAccess access) {
    if (access == FileAccess::usual) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(error.message());
        return {};
    }
    // Top down, so each folder made here is private before anything goes inside it.
    std::filesystem::path made;
    // For "/a/b" the path grows as "/", "/a", "/a/b". The root is skipped, and so is the empty
    // last part that a trailing slash yields.
    for (const auto& part : folder) {
        made /= part;
        if (made == made.root_path() || part.empty()) continue;
        if (::mkdir(made.c_str(), 0700) == 0) {
            // The umask filters the mode given to mkdir, so the mode is set again explicitly.
            if (::chmod(made.c_str(), 0700) != 0) return fail(system_error_text(errno));
            continue;
        }
        const int error = errno;
        std::error_code ignored;
        // An existing folder, or a link to one, is accepted with its mode unchanged.
        if (error == EEXIST && std::filesystem::is_directory(made, ignored)) continue;
        // Something other than a folder holds the name, so "not a directory" is reported instead
        // of "exists".
        return fail(system_error_text(error == EEXIST ? ENOTDIR : error));
    }
    return {};
}

}  // namespace tarnwick
