#include "platform/private_temp.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "platform/linux/descriptors.hpp"

namespace tarnwick::platform {

Result<std::filesystem::path> private_temp_folder(const std::filesystem::path& temporary_root) {
    const auto folder = temporary_root / fmt::format("tarnwick-{}", ::geteuid());
    auto refuse = [&](std::string_view reason) { return fail(fmt::format("{}: {}", folder.string(), reason)); };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(system_error_text(errno));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(errno == ELOOP ? "is a symbolic link" : system_error_text(errno));
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = system_error_text(errno);
    } else if (info.st_uid != ::geteuid()) {
        problem = "belongs to another user";
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        problem = system_error_text(errno);
    }
    ::close(fd);
    if (!problem.empty()) return refuse(problem);
    return folder;
}

namespace {

// Whether `name` in the folder is still the file open as `fd`.
bool names_open_file(int folder_fd, const char* name, int fd) {
    struct stat named {
    }, open{};
    return ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Removes what an earlier run left at `name`, unless a live holder has it: a file is removed only
// while this process holds it exclusively (and it is still the one at the name); anything else
// there (a link, say) is removed as an entry. Answers errno, EWOULDBLOCK for a held file.
int remove_unless_held(int folder_fd, const char* name) {
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return 0;
        if (errno != ELOOP) return errno;
        return ::unlinkat(folder_fd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    }
    int code = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        code = errno;
    } else if (names_open_file(folder_fd, name, fd) && ::unlinkat(folder_fd, name, 0) != 0 && errno != ENOENT) {
        code = errno;
    }
    ::close(fd);
    return code;
}

}  // namespace

Result<PrivateTempFile> PrivateTempFile::create(const std::filesystem::path& folder, std::string_view name) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return fail(system_error_text(errno));
    const std::string entry(name);
    auto refuse = [&](int code, int file_fd = -1, int hold_fd = -1) -> Result<PrivateTempFile> {
        if (hold_fd >= 0) ::close(hold_fd);
        if (file_fd >= 0) ::close(file_fd);
        ::close(folder_fd);
        if (code == EWOULDBLOCK || code == EEXIST) return fail(std::string(kTempFileHeld));
        return fail(system_error_text(code));
    };
    if (const int code = remove_unless_held(folder_fd, entry.c_str()); code != 0) return refuse(code);
    // Exclusive: a second process that got here at the same time finds the name taken.
    const int file_fd = ::openat(folder_fd, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file_fd < 0) return refuse(errno);
    // A lock of its own open file, so it outlasts the close for writing. Between the creation
    // and the lock another process may have taken the new file for a stale one; it then holds
    // or has removed it, and the name is that process's.
    const int hold_fd = ::openat(folder_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (hold_fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ELOOP) return refuse(EWOULDBLOCK, file_fd);
        if (names_open_file(folder_fd, entry.c_str(), file_fd)) ::unlinkat(folder_fd, entry.c_str(), 0);
        return refuse(code, file_fd);
    }
    if (::flock(hold_fd, LOCK_SH | LOCK_NB) != 0) return refuse(errno, file_fd, hold_fd);
    if (!names_open_file(folder_fd, entry.c_str(), file_fd)) return refuse(EWOULDBLOCK, file_fd, hold_fd);
    return PrivateTempFile(folder_fd, file_fd, hold_fd, entry, folder / entry);
}

PrivateTempFile::PrivateTempFile(int folder_fd, int file_fd, int hold_fd, std::string name, std::filesystem::path path)
    : folder_fd_(folder_fd), file_fd_(file_fd), hold_fd_(hold_fd), name_(std::move(name)), path_(std::move(path)) {}

PrivateTempFile::PrivateTempFile(PrivateTempFile&& other) noexcept
    : folder_fd_(other.folder_fd_),
      file_fd_(other.file_fd_),
      hold_fd_(other.hold_fd_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {
    other.folder_fd_ = other.file_fd_ = other.hold_fd_ = -1;
}

PrivateTempFile& PrivateTempFile::operator=(PrivateTempFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_fd_ = other.folder_fd_;
        file_fd_ = other.file_fd_;
        hold_fd_ = other.hold_fd_;
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        other.folder_fd_ = other.file_fd_ = other.hold_fd_ = -1;
    }
    return *this;
}

PrivateTempFile::~PrivateTempFile() { discard(); }

void PrivateTempFile::discard() noexcept {
    if (file_fd_ >= 0) ::close(file_fd_);
    if (folder_fd_ >= 0) {
        // Only while the name is still this file: nobody else removes a file that is held.
        if (hold_fd_ >= 0 && names_open_file(folder_fd_, name_.c_str(), hold_fd_))
            ::unlinkat(folder_fd_, name_.c_str(), 0);
        ::close(folder_fd_);
    }
    if (hold_fd_ >= 0) ::close(hold_fd_);
    file_fd_ = folder_fd_ = hold_fd_ = -1;
}

Result<void> PrivateTempFile::write(std::string_view bytes) { return write_all(file_fd_, bytes); }

Result<void> PrivateTempFile::close() {
    if (file_fd_ < 0) return {};
    const int closed = ::close(file_fd_);
    file_fd_ = -1;
    if (closed != 0) return fail(system_error_text(errno));
    return {};
}

}  // namespace tarnwick::platform
