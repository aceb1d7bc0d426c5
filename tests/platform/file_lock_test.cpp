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
        {"an immutable file", PlantKind::immutable, "Operation not permitted"},
    };
    bool no_immutable_file = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = temp.path() / (std::string(c.what) + ".lock");
        const PlantedEntry plant(path, c.kind);
        if (!plant.planted()) {
            // Only the immutable flag can be out of reach of a test: setting it needs a privilege.
            ASSERT_EQ(c.kind, PlantKind::immutable) << "could not plant " << c.what;
            no_immutable_file = true;
            continue;
        }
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
    if (no_immutable_file) GTEST_SKIP() << kNoImmutableFile;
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
