#include "platform/private_temp.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace tarnwick::platform {
namespace {

std::string errno_text(int code) { return std::error_code(code ? code : EIO, std::generic_category()).message(); }

}  // namespace

Result<std::filesystem::path> private_temp_folder(const std::filesystem::path& temporary_root) {
    const auto folder = temporary_root / fmt::format("tarnwick-{}", ::geteuid());
    auto refuse = [&](std::string_view reason) { return fail(fmt::format("{}: {}", folder.string(), reason)); };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno_text(errno));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(errno == ELOOP ? "is a symbolic link" : errno_text(errno));
    struct stat info{};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = errno_text(errno);
    } else if (info.st_uid != ::geteuid()) {
        problem = "belongs to another user";
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        problem = errno_text(errno);
    }
    ::close(fd);
    if (!problem.empty()) return refuse(problem);
    return folder;
}

Result<PrivateTempFile> PrivateTempFile::create(const std::filesystem::path& folder, std::string_view name) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return fail(errno_text(errno));
    const std::string entry(name);
    if (::unlinkat(folder_fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
        const int code = errno;
        ::close(folder_fd);
        return fail(errno_text(code));
    }
    const int file_fd = ::openat(folder_fd, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file_fd < 0) {
        const int code = errno;
        ::close(folder_fd);
        return fail(errno_text(code));
    }
    // A lock of its own open file, so it outlasts the close for writing.
    const int hold_fd = ::openat(folder_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (hold_fd < 0 || ::flock(hold_fd, LOCK_SH) != 0) {
        const int code = errno;
        if (hold_fd >= 0) ::close(hold_fd);
        ::close(file_fd);
        ::unlinkat(folder_fd, entry.c_str(), 0);
        ::close(folder_fd);
        return fail(errno_text(code));
    }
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
        ::unlinkat(folder_fd_, name_.c_str(), 0);
        ::close(folder_fd_);
    }
    if (hold_fd_ >= 0) ::close(hold_fd_);
    file_fd_ = folder_fd_ = hold_fd_ = -1;
}

Result<void> PrivateTempFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(file_fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(errno_text(written < 0 ? errno : EIO));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> PrivateTempFile::close() {
    if (file_fd_ < 0) return {};
    const int closed = ::close(file_fd_);
    file_fd_ = -1;
    if (closed != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace tarnwick::platform
