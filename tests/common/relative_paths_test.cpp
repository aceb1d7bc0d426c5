/*
 * Checks how a relative path is split into its components, at slashes and backslashes alike, which
 * paths are refused and with what fault, and when a text is one plain name. A DriveNames choice
 * decides whether a component such as "C:" is refused anywhere, refused only at the start, or
 * allowed. The large table runs each row under the default and under the allowing choice, and the
 * middle choice has a test of its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/relative_paths.hpp"

namespace tarnwick {
namespace {

using namespace std::string_view_literals;

TEST(RelativePathParts, ComponentsOrTheFirstFault) {
    using Fault = RelativePathFault;
    // An empty optional means that the path is accepted under that choice. `parts` stays empty in
    // rows with a fault, so it says nothing there.
    struct Case {
        std::string_view text;
        std::vector<std::string_view> parts;  // when no fault
        std::optional<Fault> fault;
        std::optional<Fault> fault_with_drives_allowed;
    };
    // Empty components and "." are dropped, so "a/./b//c" gives a, b and c, and "." gives no parts
    // at all, which is still a success. A drive is one letter and a colon at the start of a
    // component: "c:x.jar" has one, "1:x" and "name:with:colons" do not. A NUL byte wins over the
    // other faults even when it comes later, as in "../a\0b".
    const std::vector<Case> cases = {
        {"mods/x.jar", {"mods", "x.jar"}, {}, {}},
        {"mods\\x.jar", {"mods", "x.jar"}, {}, {}},
        {"org\\lwjgl/lwjgl.jar", {"org", "lwjgl", "lwjgl.jar"}, {}, {}},
        {"./mods/x.jar", {"mods", "x.jar"}, {}, {}},
        {"a/./b//c", {"a", "b", "c"}, {}, {}},
        {"mods/", {"mods"}, {}, {}},
        {"..a/b..", {"..a", "b.."}, {}, {}},
        {"name:with:colons", {"name:with:colons"}, {}, {}},
        {"1:x", {"1:x"}, {}, {}},
        {"", {}, {}, {}},
        {".", {}, {}, {}},
        {"./.", {}, {}, {}},
        {"..", {}, Fault::climbs, Fault::climbs},
        {"../x.jar", {}, Fault::climbs, Fault::climbs},
        {"mods/../x.jar", {}, Fault::climbs, Fault::climbs},
        {"mods\\..\\x.jar", {}, Fault::climbs, Fault::climbs},
        {"a/b/..", {}, Fault::climbs, Fault::climbs},
        {"/x.jar", {}, Fault::root, Fault::root},
        {"\\x.jar", {}, Fault::root, Fault::root},
        {"\\\\server\\share\\x.jar", {}, Fault::root, Fault::root},
        {"C:", {}, Fault::drive, std::nullopt},
        {"c:x.jar", {}, Fault::drive, std::nullopt},
        {"C:\\x.jar", {}, Fault::drive, std::nullopt},
        // Joined to a Windows folder, a component with a drive replaces the folder.
        {"mods/a:b.txt", {}, Fault::drive, std::nullopt},
        {".\\C:x.jar", {}, Fault::drive, std::nullopt},
        // The first fault in reading order is the answer.
        {"C:/../x", {}, Fault::drive, Fault::climbs},
        {"a/../C:x", {}, Fault::climbs, Fault::climbs},
        {"/a\0b"sv, {}, Fault::nul, Fault::nul},
        {"../a\0b"sv, {}, Fault::nul, Fault::nul},
        {"mods/x\0.jar"sv, {}, Fault::nul, Fault::nul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto refused = relative_path_parts(c.text);
        if (c.fault) {
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), *c.fault);
        } else {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(*refused, c.parts);
        }
        const auto allowed = relative_path_parts(c.text, DriveNames::allowed);
        if (c.fault_with_drives_allowed) {
            ASSERT_FALSE(allowed.has_value());
            EXPECT_EQ(allowed.error(), *c.fault_with_drives_allowed);
        } else {
            ASSERT_TRUE(allowed.has_value());
            // Rows refused only for their drive list no parts, so there is nothing to compare
            // here; one such path is checked after the loop.
            if (!c.fault) {
                EXPECT_EQ(*allowed, c.parts);
            }
        }
    }
    // An allowed drive stays a component of its own and is not joined with the name after it.
    EXPECT_EQ(relative_path_parts("C:\\x.jar", DriveNames::allowed).value(),
              (std::vector<std::string_view>{"C:", "x.jar"}));
}

// The start means the first component that is kept: in "./C:x.jar" the "." is dropped, so the
// drive comes first and is refused. Behind "mods" the same text is an ordinary name.
TEST(RelativePathParts, ADriveRefusedAtTheStartOnly) {
    for (std::string_view refused : {"C:", "c:x.jar", "C:\\x.jar", "./C:x.jar", ".\\./c:/x", "C:/../x"})
        EXPECT_EQ(relative_path_parts(refused, DriveNames::refused_at_start).error(), RelativePathFault::drive)
            << refused;
    // The drive is not at the start here, so the climb is the only fault left.
    EXPECT_EQ(relative_path_parts("mods/../C:x", DriveNames::refused_at_start).error(), RelativePathFault::climbs);
    EXPECT_EQ(relative_path_parts("mods/a:b.jar", DriveNames::refused_at_start).value(),
              (std::vector<std::string_view>{"mods", "a:b.jar"}));
    EXPECT_EQ(relative_path_parts("./mods\\C:\\x.jar", DriveNames::refused_at_start).value(),
              (std::vector<std::string_view>{"mods", "C:", "x.jar"}));
}

// A plain name has to be the whole text, not just split into one part: "mods/" splits into the
// single part "mods", yet "x.jar/" is refused here.
TEST(PlainName, OnlyOneSafeName) {
    for (std::string_view good : {"x.jar", "mod-1.0.jar", ".hidden", "a b", "é.jar"}) {
        EXPECT_TRUE(is_plain_name(good)) << good;
    }
    for (std::string_view bad : {"", ".", "..", "a/b.jar", "a\\b.jar", "/x.jar", "C:x.jar", "c:", "../x.jar"}) {
        EXPECT_FALSE(is_plain_name(bad)) << bad;
    }
    // The length of 6 covers "x", the NUL and ".jar"; without it the view would end after "x".
    EXPECT_FALSE(is_plain_name(std::string_view("x\0.jar", 6)));
    EXPECT_FALSE(is_plain_name("x.jar/"));
}

// Versions from pack files name one folder, and a drive in them is allowed.
TEST(PlainName, VersionsFromPackFiles) {
    // Two dots count only as a whole component, so "a..b" is accepted while ".." is not.
    for (const std::string ok : {"1.20.1", "0.15.11+build.1", "1.20-pre1", "a..b", "C:x", "c:"}) {
        EXPECT_TRUE(is_plain_name(ok, DriveNames::allowed)) << ok;
    }
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_plain_name(bad, DriveNames::allowed)) << bad;
    }
}

}  // namespace
}  // namespace tarnwick
