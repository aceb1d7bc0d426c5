/*
 * Checks that a TempDir deletes its folder, with the files written into it, once it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include "support.hpp"

using tarnwick::testing::TempDir;

TEST(TempDir, IsRemovedWithItsContents) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        tarnwick::testing::write_file(dir.path() / "a" / "b.txt", "x");
        EXPECT_EQ(tarnwick::testing::read_file(dir.path() / "a" / "b.txt"), "x");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}
