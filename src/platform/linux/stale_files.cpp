#include "platform/stale_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/linux/descriptors.hpp"

namespace tarnwick::platform {
namespace {

// The names that match, read first so that no entry is removed while the folder is being read.
std::vector<std::string> matching_names(int folder_fd, const std::function<bool(std::string_view)>& is_ours) {
    auto names = folder_entry_names_at(folder_fd);
    if (!names) return {};
    std::erase_if(*names, [&](const std::string& name) { return !is_ours(name); });
    return std::move(*names);
}

bool is_stale(int folder_fd, const std::string& name, std::time_t cutoff) {
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_mtim.tv_sec < cutoff;
}

// Removes the file while holding it exclusively: a process that holds it (the lock of a file
// in use) keeps it.
bool remove_unless_held(int folder_fd, const std::string& name, std::time_t cutoff) {
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat info {};
    // Looked at again through the open file: it may have been replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtim.tv_sec < cutoff &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = ::unlinkat(folder_fd, name.c_str(), 0) == 0;
    }
    ::close(fd);
    return removed;
}

// Whether `temporary` is a name under which a write of `name` is made.
bool is_temporary_of(std::string_view temporary, std::string_view name) {
    return is_launcher_temporary_name(temporary) && temporary.size() > name.size() + 1 &&
           temporary.substr(1, name.size()) == name && temporary.substr(1 + name.size()).starts_with(".tmp-");
}

// Files last modified before `cutoff` go.
std::size_t sweep_files_before(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view)>& is_ours, std::time_t cutoff) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return 0;
    std::size_t removed = 0;
    for (const auto& name : matching_names(folder_fd, is_ours)) {
        if (is_stale(folder_fd, name, cutoff) && remove_unless_held(folder_fd, name, cutoff)) ++removed;
    }
    ::close(folder_fd);
    return removed;
}

}  // namespace

std::size_t sweep_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_ours,
                              std::chrono::seconds older_than) {
    return sweep_files_before(folder, is_ours, std::time(nullptr) - static_cast<std::time_t>(older_than.count()));
}

std::size_t sweep_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds older_than) {
    return sweep_stale_files(folder, is_launcher_temporary_name, older_than);
}

std::size_t remove_temporaries_of(const std::filesystem::path& folder, std::string_view name,
                                  std::chrono::seconds older_than) {
    const auto ours = [name](std::string_view entry) { return is_temporary_of(entry, name); };
    // No age: even one written this very second goes.
    const std::time_t cutoff = older_than.count() > 0
                                   ? std::time(nullptr) - static_cast<std::time_t>(older_than.count())
                                   : std::numeric_limits<std::time_t>::max();
    return sweep_files_before(folder, ours, cutoff);
}

}  // namespace tarnwick::platform
