#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/file_lock.hpp"
#include "support.hpp"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick::testing;

// Each holder opens the file on its own, so a second holder in this process stands for another
// launcher process.
TEST(FileLock, ATryIsRefusedWhileAnotherHolderHasTheLock) {
    TempDir temp;
    const auto path = temp.path() / "folder.lock";
    for (const auto removal : {LockFileRemoval::never, LockFileRemoval::on_release}) {
        SCOPED_TRACE(removal == LockFileRemoval::never ? "kept" : "removed on release");
        auto first = FileLock::try_acquire(path, removal);
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_TRUE(first->has_value());

        auto second = FileLock::try_acquire(path, removal);
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_FALSE(second->has_value());

        first->reset();
        EXPECT_EQ(fs::exists(path), removal == LockFileRemoval::never);
        auto third = FileLock::try_acquire(path, removal);
        ASSERT_TRUE(third.has_value()) << third.error();
        EXPECT_TRUE(third->has_value());
        // Handed on, the lock keeps its file until its last owner lets go.
        auto moved = std::move(**third);
        third->reset();
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileLock, AnUnusableLockFileIsRefusedAndLeftAsItIs) {
    TempDir temp;
    struct Case {
        const char* what;
        PlantKind kind;
        std::string error;
    };
    const Case cases[] = {
        {"a FIFO", PlantKind::fifo, "not a regular file"},
        {"a folder", PlantKind::folder, "Is a directory"},
        {"a link to a file, never followed", PlantKind::link, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = temp.path() / (std::string(c.what) + ".lock");
        const PlantedEntry plant(path, c.kind);
        ASSERT_TRUE(plant.planted()) << "could not plant " << c.what;
        for (const auto removal : {LockFileRemoval::never, LockFileRemoval::on_release}) {
            const auto tried = FileLock::try_acquire(path, removal);
            ASSERT_FALSE(tried.has_value());
            EXPECT_EQ(tried.error(), c.error);
        }
        const auto waited = FileLock::acquire(path);
        ASSERT_FALSE(waited.has_value());
        EXPECT_EQ(waited.error(), c.error);
        EXPECT_TRUE(plant.still_there());
    }
}

// What a try by a holder that may not write `path` gives: 0 the lock, 1 none (held), 2 an error.
// Run as root, the holder is a child of another user (root may write any file); else the file
// is made read-only for its owner.
int try_without_write_access(const fs::path& path) {
    const auto attempt = [&path] {
        auto lock = FileLock::try_acquire(path);
        return !lock ? 2 : lock->has_value() ? 0 : 1;
    };
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        return attempt();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The open for writing must be what is refused, not the way to the file.
        if (::access(path.c_str(), R_OK) != 0 || ::access(path.c_str(), W_OK) == 0) ::_exit(4);
        ::_exit(attempt());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// flock asks for no write access: a lock file that a run as another user left behind, or that
// is immutable, locks as any other, and shuts other holders out the same way.
TEST(FileLock, ALockFileThatMayOnlyBeReadStillLocks) {
    TempDir temp;
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const auto path = temp.path() / "another user's.lock";
    write_file(path, "");
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(try_without_write_access(path), 0);
    if (::geteuid() == 0) {
        auto held = FileLock::acquire(path);
        ASSERT_TRUE(held.has_value()) << held.error();
        EXPECT_EQ(try_without_write_access(path), 1);
    }

    const auto immutable = temp.path() / "immutable.lock";
    const PlantedEntry plant(immutable, PlantKind::immutable);
    if (!plant.planted()) GTEST_SKIP() << kNoImmutableFile;
    auto first = FileLock::acquire(immutable);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = FileLock::try_acquire(immutable);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_FALSE(second->has_value());
    { const FileLock released = std::move(*first); }
    auto third = FileLock::try_acquire(immutable, LockFileRemoval::on_release);
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_TRUE(third->has_value());
    third->reset();
    EXPECT_TRUE(plant.still_there());
}

// Holders that take and give back the lock as fast as they can, each removing the file as it lets
// go: a holder that opened the file just before its removal must never count as a second one.
TEST(FileLock, HoldersThatRemoveTheFileStillExcludeEachOther) {
    TempDir temp;
    const auto path = temp.path() / "instance.lock";
    std::atomic<int> holding{0};
    std::atomic<int> most_at_once{0};
    std::atomic<int> taken{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> holders;
    for (int h = 0; h < 8; ++h) {
        holders.emplace_back([&] {
            for (int round = 0; round < 3000; ++round) {
                auto lock = FileLock::try_acquire(path, LockFileRemoval::on_release);
                if (!lock) {
                    failed = true;
                    return;
                }
                if (!*lock) continue;
                const int now = ++holding;
                int seen = most_at_once.load();
                while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {
                }
                ++taken;
                std::this_thread::yield();
                --holding;
            }
        });
    }
    for (auto& holder : holders) holder.join();
    EXPECT_FALSE(failed);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(most_at_once, 1);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tarnwick::platform
