/*
 * Backs the test helpers with the standard file system library and direct Linux calls. The classes
 * take what they need in the constructor and release it in the destructor, so a test's scope
 * decides when a folder, a watch or an immutable flag goes. A watch that cannot start, or a FIFO
 * or flag that is refused, leaves a false answer to ask for instead of an exception.
 */
#include "support.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>

#include <fmt/format.h>

namespace tarnwick::testing {

// Looks before it tests the deadline, so a bound of zero still makes one check. Signal 0 sends
// nothing and only asks whether the pid exists; a zombie still does, hence the second look in
// /proc.
bool process_ends(int pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ...": the state follows the name's closing parenthesis.
        const auto close = line.rfind(')');
        // For "812 (java) Z 1" the parenthesis is at 9 and the state at 11. The search runs from
        // the end because a process name may hold a ')' itself.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / fmt::format("tarnwick-test-{:08x}", random());
        std::error_code error;
        // False also for a folder that already exists, so a name in use leads to another draw
        // instead of a shared folder.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::filesystem::canonical(candidate);
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void make_older(const std::filesystem::path& path, long seconds) {
    const timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

ReadWatch::ReadWatch(const std::filesystem::path& file) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (watch_ >= 0 && ::inotify_add_watch(watch_, file.c_str(), IN_OPEN | IN_ACCESS) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
}

ReadWatch::~ReadWatch() {
    if (watch_ >= 0) ::close(watch_);
}

// Drains the queue, so a second call answers only for events since the first. The non-blocking
// descriptor makes read fail once the queue is empty, which ends the loop.
bool ReadWatch::was_opened() {
    alignas(inotify_event) char events[4096];
    bool opened = false;
    for (ssize_t got; watch_ >= 0 && (got = ::read(watch_, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened = opened || (event->mask & (IN_OPEN | IN_ACCESS)) != 0;
            // Records vary in length: a name of `len` bytes may follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}

namespace {

bool set_immutable(const std::filesystem::path& file, bool on) {
    // Read-only, because an immutable file cannot be opened for writing when its flag is to be
    // cleared.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

PlantedEntry::PlantedEntry(const std::filesystem::path& where, PlantKind kind) : where_(where), kind_(kind) {
    std::filesystem::create_directories(where.parent_path());
    switch (kind) {
        case PlantKind::fifo: planted_ = ::mkfifo(where.c_str(), 0600) == 0; break;
        case PlantKind::folder: planted_ = std::filesystem::create_directory(where); break;
        case PlantKind::link: {
            auto target = where;
            target += ".target";
            write_file(target, "a file of someone else's");
            std::filesystem::create_symlink(target, where);
            planted_ = true;
            break;
        }
        case PlantKind::immutable:
            // The file is written first: once the flag is set, its contents can no longer change.
            write_file(where, "");
            planted_ = set_immutable(where, true);
            break;
    }
}

PlantedEntry::~PlantedEntry() {
    // The flag blocks deletion, so declare a plant after its TempDir: it is then destroyed first.
    if (kind_ == PlantKind::immutable) (void)set_immutable(where_, false);
}

bool PlantedEntry::still_there() const {
    std::error_code error;
    // Looks at the entry itself, so a link replaced by a regular file counts as gone.
    const auto status = std::filesystem::symlink_status(where_, error);
    if (error) return false;
    switch (kind_) {
        case PlantKind::fifo: return status.type() == std::filesystem::file_type::fifo;
        case PlantKind::folder: return status.type() == std::filesystem::file_type::directory;
        case PlantKind::link: return status.type() == std::filesystem::file_type::symlink;
        case PlantKind::immutable: return status.type() == std::filesystem::file_type::regular;
    }
    return false;
}

}  // namespace tarnwick::testing
