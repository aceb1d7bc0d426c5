/*
 * Checks the helpers that compare text without regard to ASCII case, those that turn system error
 * codes into messages, and the creation of nested folders. The expected messages are the English
 * ones of the C library, so these tests depend on the wording of the system they run on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "common/folders.hpp"
#include "common/system_error.hpp"
#include "support.hpp"

namespace tarnwick {
namespace {

TEST(AsciiCase, OnlyAsciiLettersFoldAndUtf8PassesThrough) {
    EXPECT_EQ(ascii_lowercase("HTTPS://Ex.COM/ÄÖ"), "https://ex.com/ÄÖ");
    struct Case {
        std::string_view text, other;
        bool equal, prefix, suffix;  // equal, `other` a prefix of `text`, `other` a suffix of `text`
    };
    const std::vector<Case> cases = {
        {"LIB.SO", "lib.so", true, true, true},
        {"native.DyLib", ".dylib", false, false, true},
        {"HtTpS://x", "https://", false, true, false},
        {"http:", "https://", false, false, false},
        {"Ä.dll", "ä.dll", false, false, false},  // no folding outside ASCII
        {"", "", true, true, true},
        {"@[`{", "`{@[", false, false, false},  // the bytes beside the letters stay apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equal_ignoring_ascii_case(c.text, c.other), c.equal) << c.text << " " << c.other;
        EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.other), c.prefix) << c.text << " " << c.other;
        EXPECT_EQ(ends_with_ignoring_ascii_case(c.text, c.other), c.suffix) << c.text << " " << c.other;
    }
}

TEST(SystemFailureText, WhatFailedThenTheSystemMessage) {
    EXPECT_EQ(failure_text("mkdir mods", EACCES), "mkdir mods: Permission denied");
    // Zero would read as success, so it gets the text of EIO instead.
    EXPECT_EQ(system_error_text(0), system_error_text(EIO));
    EXPECT_EQ(failure_text("open x", std::make_error_code(std::errc::no_such_file_or_directory)),
              "open x: No such file or directory");
}

TEST(MakeFolders, CreatesParentsAndNamesTheStepOnFailure) {
    testing::TempDir temp;
    ASSERT_TRUE(make_folders(temp.path() / "a" / "b", "mkdir b"));
    ASSERT_TRUE(make_folders(temp.path() / "a" / "b", "mkdir b"));  // already there
    testing::write_file(temp.path() / "file", "x");
    // No folder can be made below a plain file. The error begins with the step that was passed in
    // and does not name the path.
    auto blocked = make_folders(temp.path() / "file" / "c", "mkdir libraries");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "mkdir libraries: Not a directory");
}

}  // namespace
}  // namespace tarnwick
