#include <filesystem>

#include <gtest/gtest.h>

#include "modpack/pack_paths.hpp"
#include "support.hpp"

namespace tarnwick::modpack {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick::testing;

constexpr const char* kAbsolute = "Refusing absolute path in pack: ";
constexpr const char* kUnsafe = "Refusing unsafe path component in pack: ";

TEST(ResolvePackPath, MapsPackPathsByTheWindowsRulesOnEverySystem) {
    const fs::path instance = "/data/instances/P (p)";
    struct Case {
        std::string path;
        std::string expected;  // a path below the instance ("" for the folder itself), or a refusal prefix
    };
    const Case cases[] = {
        {"mods/a.jar", "mods/a.jar"},
        {"./config/a.toml", "config/a.toml"},
        {"config\\a.toml", "config/a.toml"},
        {"a/./b//c", "a/b/c"},
        {"", ""},
        // A folder, not a file: the jar would be written as a file named "mods".
        {"mods/", kUnsafe},
        {"mods\\", kUnsafe},
        {"mods/sub//", kUnsafe},
        {"mods/.", kUnsafe},
        {"mods\\.", kUnsafe},
        {"./mods/./.", kUnsafe},
        {".", kUnsafe},
        {"./.", kUnsafe},
        {"mods/.a.jar", "mods/.a.jar"},
        {"mods/a.", "mods/a."},
        // Each name is joined to the folder on its own, and on Windows a name "a:b.txt" joined so
        // names drive A: a drive in any name is refused.
        {"mods/a:b.txt", kUnsafe},
        {".\\C:x", kUnsafe},
        {"../x", kUnsafe},
        {"mods/../../x", kUnsafe},
        {"a/../b", kUnsafe},
        {"mods\\..\\x", kUnsafe},
        {"/x", kUnsafe},
        {"\\x", kUnsafe},
        {"\\\\server", kUnsafe},  // two separators without a share: a root
        {"C:x", kUnsafe},
        {"C:", kUnsafe},
        {std::string("mods/a\0.jar", 11), kUnsafe},
        {"C:\\x", kAbsolute},
        {"C:/x", kAbsolute},
        {"\\\\server\\share\\x", kAbsolute},
        {"//server/share", kAbsolute},
        {"\\\\?\\C:\\x", kAbsolute},
        {"\\\\.\\COM1", kAbsolute},
        {"//?/x", kAbsolute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto got = resolve_pack_path(instance, c.path);
        if (c.expected == kAbsolute || c.expected == kUnsafe) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.expected + c.path);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, c.expected.empty() ? instance : instance / c.expected);
        }
    }
}

TEST(MakeFoldersWithin, FollowsOnlyLinksThatStayInsideTheInstance) {
    TempDir temp;
    const auto instance = fs::canonical(temp.path()) / "instance";
    const auto outside = fs::canonical(temp.path()) / "outside";
    fs::create_directories(instance / "real");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, instance / "escape");
    fs::create_directory_symlink(instance / "real", instance / "alias");
    write_file(instance / "file", "x");

    auto inside = make_folders_within(instance, {"alias", "new", "deeper"});
    ASSERT_TRUE(inside.has_value()) << inside.error();
    EXPECT_EQ(*inside, instance / "real" / "new" / "deeper");
    EXPECT_TRUE(fs::is_directory(instance / "real" / "new" / "deeper"));

    auto escaped = make_folders_within(instance, {"escape", "sub"});
    ASSERT_FALSE(escaped.has_value());
    EXPECT_EQ(escaped.error(), (instance / "escape").string() + " leads outside the instance");
    EXPECT_TRUE(fs::is_empty(outside));

    auto through_file = make_folders_within(instance, {"file", "sub"});
    ASSERT_FALSE(through_file.has_value());
    EXPECT_EQ(through_file.error(), "Not a directory");
}

}  // namespace
}  // namespace tarnwick::modpack
