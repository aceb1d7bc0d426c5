#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.hpp"
#include "support.hpp"

namespace tarnwick::platform {
namespace {

using namespace tarnwick::testing;

// Each holder opens the file on its own, so a second holder in this process stands for another
// launcher process.
TEST(FileLock, ATryIsRefusedWhileAnotherHolderHasTheLock) {
    TempDir temp;
    const auto path = temp.path() / "folder.lock";
    auto first = FileLock::try_acquire(path);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->has_value());

    auto second = FileLock::try_acquire(path);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_FALSE(second->has_value());

    first->reset();
    auto third = FileLock::try_acquire(path);
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_TRUE(third->has_value());

    // A link planted at the name is never followed.
    std::filesystem::create_symlink(path, temp.path() / "planted.lock");
    EXPECT_FALSE(FileLock::try_acquire(temp.path() / "planted.lock").has_value());
}

}  // namespace
}  // namespace tarnwick::platform
