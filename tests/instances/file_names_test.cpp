/*
 * Pins down the text rules that turn names and paths into file system names: cleaning a name,
 * spotting absolute paths, splitting a relative path into components, joining components under a
 * folder, and the Unicode helpers. The checks work on strings and path values in memory, so no
 * test needs files to exist. Several tests run a table of cases through one function and print the
 * input when a case fails. Functions that take a PathStyle are tried with both styles, so the
 * outcome does not hang on the system running the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/unicode_text.hpp"
#include "instances/file_names.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;

// The order shows in the last rows: "a?." first loses the question mark, and "a." then loses its
// final dot. Run the other way round, the dot would go and "a?" would still end as "a", but "con?"
// would slip past the device-name rule and come out as "con".
TEST(SanitizeFileName, WindowsRulesInOrder) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The length 3 keeps the embedded NUL, since a plain literal would end at the "a". The literal
    // after \x9f is split because the "e" of "end" is a hex digit and would join the escape. A
    // device name is compared with the whole text before the first dot, so "LPT9.tar.gz" is
    // emptied while "com10" and "con .txt" pass.
    const std::vector<Case> cases = {
        {"My Pack", "My Pack"},
        {"a/b:c", "abc"},
        {"/?<>\\:*|\"x", "x"},
        {std::string("a\0b", 3), "ab"},
        {"tab\there\x1f", "tabhere"},
        {"c1\xc2\x80\xc2\x9f"
         "end",
         "c1end"},
        {"keep\xc2\xa0nbsp", "keep\xc2\xa0nbsp"},  // U+00A0 is no control character
        {"...", ""},
        {".", ""},
        {"..", ""},
        {"CON", ""},
        {"con", ""},
        {"Nul.txt", ""},
        {"com0", ""},
        {"LPT9.tar.gz", ""},
        {"com10", "com10"},
        {"console", "console"},
        {"con .txt", "con .txt"},
        {"name. . ", "name"},
        {"trailing...", "trailing"},
        {".hidden", ".hidden"},
        {"a?.", "a"},          // removal runs before the end rule
        {"con?", ""},          // ...and before the device-name rule
        {"..?", ""},           // ...and before the dots-only rule
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_file_name(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SanitizeFileName, CutsAt255BytesOnACharacterBoundary) {
    EXPECT_EQ(sanitize_file_name(std::string(300, 'a')), std::string(255, 'a'));
    // 127 two-byte characters are 254 bytes; one more would straddle the limit.
    std::string two_byte;
    // 130 characters make 260 bytes, enough to force the cut in the middle of a run of two-byte
    // characters.
    for (int i = 0; i < 130; ++i) two_byte += "\xc3\xa9";
    EXPECT_EQ(sanitize_file_name(two_byte).size(), 254u);
    // The end rule is not applied again after the cut.
    const auto cut = sanitize_file_name(std::string(254, 'a') + " b");
    // The input is 256 bytes, so the cut drops just the "b" and leaves the space before it at the
    // end.
    EXPECT_EQ(cut, std::string(254, 'a') + " ");
}

TEST(AbsolutePathText, WindowsAndPosixStyles) {
    struct Case {
        std::string_view text;
        bool windows;
        bool posix;
    };
    // A drive letter counts as absolute only with a separator after it, and a network path only
    // with both a server and a non-empty share. That is why "C:relative" and "\\server\" are false
    // in both styles, while "//server/share" is true in both.
    const std::vector<Case> cases = {
        {"C:\\Users\\me", true, false},
        {"c:/Users/me", true, false},
        {"C:", false, false},
        {"C:relative", false, false},
        {"\\\\server\\share\\x", true, false},
        {"//server/share", true, true},
        {"\\\\server", false, false},
        {"\\\\server\\", false, false},
        {"\\\\?\\C:\\x", true, false},
        {"\\\\.\\pipe", true, false},
        {"\\single", false, false},
        {"/home/me", false, true},
        {"relative/path", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_absolute_path_text(c.text, PathStyle::windows), c.windows) << c.text;
        EXPECT_EQ(is_absolute_path_text(c.text, PathStyle::posix), c.posix) << c.text;
    }
}

TEST(RelativePathComponents, SafeComponentsOrTheirTexts) {
    const std::string relative = "mod_path must be relative to the instance";
    const std::string unsafe = "mod_path contains unsafe component";
    struct Case {
        std::string text;
        std::vector<std::string> components;
        std::string error;
    };
    // Windows-style absolute paths get the first text, but a single leading separator gets the
    // second. Empty and "." parts are dropped: "mods//./x.jar" keeps just two names. The drive
    // rule looks at the first name that is kept, so ".\C:x.jar" fails even though the drive comes
    // second in the text. The length 11 carries the NUL and what follows it into the case.
    const std::vector<Case> cases = {
        {"mods/x.jar", {"mods", "x.jar"}, ""},
        {"mods\\x.jar", {"mods", "x.jar"}, ""},
        {"./mods/x.jar", {"mods", "x.jar"}, ""},
        {"mods//./x.jar", {"mods", "x.jar"}, ""},
        {"", {}, ""},
        {"../x.jar", {}, unsafe},
        {"mods/../x.jar", {}, unsafe},
        {"mods\\..\\x.jar", {}, unsafe},
        {"/x.jar", {}, unsafe},
        {"\\x.jar", {}, unsafe},
        // A drive at the start would replace the instance folder on Windows; further down, the
        // path is joined as one relative path and the name is a file's or a folder's.
        {"C:x.jar", {}, unsafe},
        {".\\C:x.jar", {}, unsafe},
        {"./c:", {}, unsafe},
        {"mods/a:b.jar", {"mods", "a:b.jar"}, ""},
        {"mods/C:\\x.jar", {"mods", "C:", "x.jar"}, ""},
        {"mods\\c:x.jar", {"mods", "c:x.jar"}, ""},
        {std::string("mods/x\0.jar", 11), {}, unsafe},
        {"C:\\x.jar", {}, relative},
        {"C:/x.jar", {}, relative},
        {"\\\\server\\share\\x.jar", {}, relative},
        {"\\\\?\\C:\\x.jar", {}, relative},
    };
    for (const auto& c : cases) {
        const auto got = relative_path_components(c.text);
        if (c.error.empty()) {
            // The message is evaluated only when the assertion fails, so error() is read only when
            // there is one. The fatal form also guards the dereference below.
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
            EXPECT_EQ(*got, c.components) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}

TEST(PathBelow, JoinsTheNamesAsOneRelativePath) {
    const std::filesystem::path folder = "/data/instances/P (p)";
    // No names means the folder itself, with no separator added.
    EXPECT_EQ(path_below(folder, {}), folder);
    EXPECT_EQ(path_below(folder, {"mods", "a:b.jar"}).string(), "/data/instances/P (p)/mods/a:b.jar");
    // A first name that starts like a drive would, on Windows, take the folder's place.
    EXPECT_EQ(path_below(folder / "mods", {"C:x.jar"}).string(), "/data/instances/P (p)/mods/./C:x.jar");
    // A digit is no drive letter, so "1:x" needs no "./" in front, and "c:" is not the first name.
    EXPECT_EQ(path_below(folder, {"1:x", "c:"}).string(), "/data/instances/P (p)/1:x/c:");
}

TEST(LastPathComponent, BySeparatorsOfTheStyle) {
    // Trailing separators and "." parts are skipped to reach a real name, but ".." ends the search
    // with no result. A backslash separates only in the Windows style; in the other it is an
    // ordinary character of the name.
    EXPECT_EQ(last_path_component("mods/x.jar", PathStyle::posix), "x.jar");
    EXPECT_EQ(last_path_component("mods/x/", PathStyle::posix), "x");
    EXPECT_EQ(last_path_component("mods/.", PathStyle::posix), "mods");
    EXPECT_EQ(last_path_component("mods/..", PathStyle::posix), std::nullopt);
    EXPECT_EQ(last_path_component("mods/sub\\x.jar", PathStyle::posix), "sub\\x.jar");
    EXPECT_EQ(last_path_component("mods/sub\\x.jar", PathStyle::windows), "x.jar");
    EXPECT_EQ(last_path_component("C:\\", PathStyle::windows), std::nullopt);
    EXPECT_EQ(last_path_component("", PathStyle::posix), std::nullopt);
}

TEST(UnicodeText, FullCaseMappingsAndWhiteSpace) {
    EXPECT_EQ(unicode_lowercase("FABRIC"), "fabric");
    EXPECT_EQ(unicode_lowercase(" Forge"), " forge");
    EXPECT_EQ(unicode_lowercase("\xc3\x89LAN"), "\xc3\xa9lan");            // ÉLAN
    // One character of two bytes becomes two characters of three bytes, so the mapping cannot be
    // done in place or per character.
    EXPECT_EQ(unicode_lowercase("\xc4\xb0"), "i\xcc\x87");                  // İ -> i + combining dot
    EXPECT_EQ(capitalize_first("vanilla"), "Vanilla");
    EXPECT_EQ(capitalize_first("\xc3\x9f"
                               "x"),
              "SSx");                     // ß -> SS
    EXPECT_EQ(capitalize_first(""), "");
    EXPECT_EQ(trim_unicode_whitespace("  My Pack  "), "My Pack");
    EXPECT_EQ(trim_unicode_whitespace("\xe3\x80\x80\tname\xc2\xa0\n"), "name");  // U+3000, U+00A0
    // Text made of white space alone comes back empty.
    EXPECT_EQ(trim_unicode_whitespace(" \t "), "");
    EXPECT_EQ(trim_unicode_whitespace("a b"), "a b");
}
