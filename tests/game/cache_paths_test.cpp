/*
 * Pins down the path and address checks of the game cache as tables of inputs with exact results.
 * The folder resolvers only compute paths, checked_relative_path returns a normalised path or a
 * message quoting the input, and checked_download_url turns down schemes other than http and
 * https.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "game/cache_paths.hpp"
#include "support.hpp"

namespace tarnwick::game {
namespace {

TEST(CachePaths, FollowTheDataFolderAndCreateNothing) {
    testing::TempDir temp;
    const auto data = temp.path() / "Tarnwick Launcher";
    EXPECT_EQ(resolve_cache_dir(data), data / "minecraft-cache");
    EXPECT_EQ(resolve_versions_dir(data), data / "minecraft-cache" / "versions");
    EXPECT_EQ(resolve_libraries_dir(data), data / "minecraft-cache" / "libraries");
    // Checked after all three resolvers have run, so a folder made by any of them would show up
    // here.
    EXPECT_FALSE(std::filesystem::exists(data));
    // A relative data folder stays relative; it is not resolved against the working directory.
    EXPECT_EQ(resolve_cache_dir("."), std::filesystem::path(".") / "minecraft-cache");
}

// Backslashes count as separators, and "." and empty parts vanish, so "a/./b//c" becomes a/b/c.
// Dots matter only when a whole part is "..", which lets "..a/b.." through, and a colon after more
// than one letter is not a drive.
TEST(CheckedRelativePath, AcceptsNamesThatStayInside) {
    const std::vector<std::pair<std::string_view, std::filesystem::path>> cases = {
        {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
        {"org\\lwjgl\\lwjgl.jar", "org/lwjgl/lwjgl.jar"},
        {"1.20.1", "1.20.1"},
        {"a/./b//c", "a/b/c"},
        {"..a/b..", "..a/b.."},
        {"ab/abcdef0123", "ab/abcdef0123"},
        {"name:with:colons", "name:with:colons"},
    };
    for (const auto& [value, path] : cases) {
        auto checked = checked_relative_path(value, "library path");
        ASSERT_TRUE(checked) << value << ": " << checked.error();
        EXPECT_EQ(*checked, path) << value;
    }
}

// A ".." part is refused wherever it stands, even if the path would end up inside: "a/b/.."
// amounts to a, yet fails. Drives are likewise looked for in later parts, as in "org/C:x.jar".
TEST(CheckedRelativePath, RefusesNamesThatLeaveTheirFolder) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes after the NUL. A plain literal would end there, leaving the
    // acceptable name "a" and an expected message cut short.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"/etc/passwd", "refused library path \"/etc/passwd\": it starts at a root"},
        {"\\Windows\\x.dll", "refused library path \"\\Windows\\x.dll\": it starts at a root"},
        {"\\\\server\\share\\x.jar", "refused library path \"\\\\server\\share\\x.jar\": it starts at a root"},
        {"C:\\x.jar", "refused library path \"C:\\x.jar\": it names a drive"},
        {"c:x.jar", "refused library path \"c:x.jar\": it names a drive"},
        {"org/C:x.jar", "refused library path \"org/C:x.jar\": it names a drive"},
        {"../x.jar", "refused library path \"../x.jar\": it leads out of its folder"},
        {"a/../../x.jar", "refused library path \"a/../../x.jar\": it leads out of its folder"},
        {"a\\..\\x.jar", "refused library path \"a\\..\\x.jar\": it leads out of its folder"},
        {"..", "refused library path \"..\": it leads out of its folder"},
        {"a/b/..", "refused library path \"a/b/..\": it leads out of its folder"},
        {"a\0b.jar"sv, "refused library path \"a\0b.jar\": it holds a NUL byte"sv},
        {"", "refused library path \"\": it is empty"},
        {".", "refused library path \".\": it names no file"},
        {"./", "refused library path \"./\": it names no file"},
    };
    for (const auto& [value, error] : cases) {
        auto checked = checked_relative_path(value, "library path");
        ASSERT_FALSE(checked) << value;
        EXPECT_EQ(checked.error(), error);
    }
}

TEST(CheckedDownloadUrl, OnlyHttpAndHttps) {
    // Text without a scheme passes, even when empty or no address at all, so a pass here does not
    // mean the address can be fetched.
    for (std::string_view url :
         {"http://127.0.0.1:1/a", "https://libs.example/a.jar", "HTTPS://X/y", "", "no address", "/relative/path"}) {
        EXPECT_TRUE(checked_download_url(url, "library")) << url;
    }
    // Schemes match in any letter case, and "c:\x.jar" is refused because its drive letter reads
    // as a scheme.
    for (std::string_view url : {"file:///etc/passwd", "FILE:///etc/passwd", "ftp://host/x", "gopher://h/", "data:,x",
                                 "c:\\x.jar", "dict://host:11211/"}) {
        auto checked = checked_download_url(url, "library");
        ASSERT_FALSE(checked) << url;
        // The message repeats the address exactly as given, its letter case included.
        EXPECT_EQ(checked.error(), fmt::format("library: refused address {}: only http and https are fetched", url));
    }
}

}  // namespace
}  // namespace tarnwick::game
