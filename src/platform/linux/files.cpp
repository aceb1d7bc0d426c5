#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "common/system_error.hpp"

namespace tarnwick::platform {
namespace {

std::unexpected<ExclusiveFileError> failure(ExclusiveFileFailure kind, int code) {
    return std::unexpected(ExclusiveFileError{kind, system_error_text(code)});
}

std::string temporary_name(std::string_view name) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Short enough to stay within the usual 255-byte limit of one name.
    return fmt::format(".{}.part-{:016x}", name.substr(0, 200), generator());
}

}  // namespace

std::expected<ExclusiveFile, ExclusiveFileError> ExclusiveFile::create(const std::filesystem::path& folder,
                                                                       std::string_view name) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return failure(ExclusiveFileFailure::open, errno);
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_name(name);
        const int file_fd =
            ::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file_fd >= 0) return ExclusiveFile(folder_fd, file_fd, std::move(temp), std::string(name));
        const int code = errno;
        if (code != EEXIST || attempt >= 16) {
            ::close(folder_fd);
            return failure(ExclusiveFileFailure::open, code);
        }
    }
}

ExclusiveFile::ExclusiveFile(int folder_fd, int file_fd, std::string temp_name, std::string name)
    : folder_fd_(folder_fd), file_fd_(file_fd), temp_name_(std::move(temp_name)), name_(std::move(name)) {}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : folder_fd_(other.folder_fd_),
      file_fd_(other.file_fd_),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      placed_(other.placed_) {
    other.folder_fd_ = other.file_fd_ = -1;
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_fd_ = other.folder_fd_;
        file_fd_ = other.file_fd_;
        temp_name_ = std::move(other.temp_name_);
        name_ = std::move(other.name_);
        placed_ = other.placed_;
        other.folder_fd_ = other.file_fd_ = -1;
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() { discard(); }

void ExclusiveFile::discard() noexcept {
    if (file_fd_ >= 0) ::close(file_fd_);
    if (folder_fd_ >= 0) {
        if (!placed_) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
        ::close(folder_fd_);
    }
    file_fd_ = folder_fd_ = -1;
}

std::expected<void, ExclusiveFileError> ExclusiveFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(file_fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return failure(ExclusiveFileFailure::write, written < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, ExclusiveFileError> ExclusiveFile::place() {
    const int closed = ::close(file_fd_);
    file_fd_ = -1;
    if (closed != 0) return failure(ExclusiveFileFailure::flush, errno);
    if (::renameat2(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = true;
        return {};
    }
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // The file system cannot rename without replacing: a hard link fails just as surely
        // when the name is taken.
        if (::linkat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str(), 0) == 0) return {};
        code = errno;
    }
    if (code == EEXIST) return failure(ExclusiveFileFailure::exists, code);
    return failure(ExclusiveFileFailure::open, code);
}

bool entry_exists(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder / name, error);
    return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

std::expected<std::vector<std::string>, FolderListingError> folder_entry_names(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        const int code = errno;
        return std::unexpected(FolderListingError{code == ENOENT, system_error_text(code)});
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int code = errno;
    ::closedir(listing);
    if (code != 0) return std::unexpected(FolderListingError{false, system_error_text(code)});
    return names;
}

Result<int> open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text(errno));
    return fd;
}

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
