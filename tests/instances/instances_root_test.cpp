/*
 * Checks where the instances root lies, how it is made, and which paths count as being inside it.
 * Reporting leaves the disk alone, while ensuring creates the folder and may be repeated. A path
 * is tested in a fixed order: it must be absolute, it must resolve to something that exists, and
 * the resolved form must lie at or below the resolved root. The tests build real folders and
 * symbolic links, because the answer depends on what is on disk and not on the text alone.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "instances/instances_root.hpp"
#include "instances_support.hpp"
#include "json/write.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::InstanceFixture;
using tarnwick::testing::settings_for;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {
const std::string kOutside = "instance path must live under the launcher instance dir";
}

TEST(InstanceDir, ReportsAndCreatesTheRoot) {
    TempDir temp;
    const auto settings = settings_for(temp.path() / "deep" / "data");
    const auto root = temp.path() / "deep" / "data" / "instances";

    // Asking for the root must not create it, even though two levels above it are missing as well.
    auto before = instance_dir(settings);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->path, root.string());
    EXPECT_FALSE(before->exists);
    EXPECT_FALSE(fs::exists(root));

    // The second round finds the folder in place and has to give the same answer as the first.
    for (int round = 0; round < 2; ++round) {
        auto ensured = ensure_instance_dir(settings);
        ASSERT_TRUE(ensured) << ensured.error();
        EXPECT_EQ(json::to_json_compact(*ensured), fmt::format("{{\"path\":\"{}\",\"exists\":true}}", root.string()));
        EXPECT_TRUE(fs::is_directory(root));
    }
    EXPECT_TRUE(instance_dir(settings)->exists);
}

TEST(InstanceDir, AFileInTheRootsPlace) {
    TempDir temp;
    write_file(temp.path() / "instances", "not a folder");
    const auto settings = settings_for(temp.path());
    // Existence covers any kind of entry, so a plain file is reported as existing; only ensuring
    // the folder brings the conflict to light.
    EXPECT_TRUE(instance_dir(settings)->exists);
    auto ensured = ensure_instance_dir(settings);
    ASSERT_FALSE(ensured);
    // The system's own text, with no prefix.
    EXPECT_EQ(ensured.error().find(':'), std::string::npos) << ensured.error();
    EXPECT_FALSE(ensured.error().empty());
}

TEST(CheckInstancePath, RulesInTheirOrder) {
    InstanceFixture f;
    const auto settings = settings_for(f.data);
    fs::create_directories(f.temp.path() / "documents" / "pack");
    // Its name starts with the same letters as the root's, so a comparison of plain text prefixes
    // would let it pass. Whole components have to be compared.
    fs::create_directories(f.temp.path() / "data" / "instances-old" / "pack");
    fs::create_directories(f.instance / "mods");

    struct Case {
        std::string path;
        std::string error;  // empty: passes
    };
    // The rows follow the order of the rules. Paths with ".." are judged by where they end up:
    // "mods/.." inside an instance is fine, while two steps up from the root lead outside. The
    // root itself passes as well.
    const std::vector<Case> cases = {
        {"relative/path", "instance_path must be absolute"},
        {"", "instance_path must be absolute"},
        {(f.root / "missing").string(), "instance path unreachable: No such file or directory"},
        {(f.temp.path() / "documents" / "pack").string(), kOutside},
        {(f.temp.path() / "data" / "instances-old" / "pack").string(), kOutside},
        {(f.root / ".." / ".." / "documents" / "pack").string(), kOutside},
        {(f.root / "Pack (fabric)" / ".." / ".." / "instances-old").string(), kOutside},
        {f.instance.string(), ""},
        {f.instance.string() + "/", ""},
        {f.instance.string() + "/./mods/..", ""},
        {(f.instance / "mods").string(), ""},
        {f.root.string(), ""},
    };
    for (const auto& c : cases) {
        auto checked = check_instance_path(settings, c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(checked) << c.path << ": " << checked.error();
            // On success the caller gets the resolved path, free of links, dots and a trailing
            // slash, rather than the text passed in.
            EXPECT_EQ(*checked, fs::canonical(c.path)) << c.path;
        } else {
            ASSERT_FALSE(checked) << c.path;
            EXPECT_EQ(checked.error(), c.error) << c.path;
        }
    }
    // The length 10 keeps the NUL and the nine characters after it. A system call would stop at
    // the NUL and see the valid instance path, so the full text has to be refused.
    auto with_nul = check_instance_path(settings, f.instance.string() + std::string("\0/../../..", 10));
    ASSERT_FALSE(with_nul);
    EXPECT_TRUE(with_nul.error().starts_with("instance path unreachable: ")) << with_nul.error();
}

TEST(CheckInstancePath, LinksAreResolvedBeforeTheComparison) {
    InstanceFixture f;
    const auto settings = settings_for(f.data);
    const auto outside = f.temp.path() / "outside";
    fs::create_directories(outside);
    // One link sits inside the root and leads out, the other sits outside and leads in. Judged by
    // the links' own places, both answers would be reversed.
    fs::create_directory_symlink(outside, f.root / "escape");
    fs::create_directory_symlink(f.instance, f.temp.path() / "shortcut");

    auto escaped = check_instance_path(settings, (f.root / "escape").string());
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), kOutside);

    auto through = check_instance_path(settings, (f.temp.path() / "shortcut").string());
    ASSERT_TRUE(through) << through.error();
    EXPECT_EQ(*through, f.instance);
}

TEST(CheckInstancePath, ARootReachedThroughALinkStillHoldsItsInstances) {
    TempDir temp;
    fs::create_directories(temp.path() / "real" / "instances" / "a");
    // The root is reached through a link too, so it must be resolved like the path. Otherwise
    // "real/instances/a" would be compared with "data/instances" and refused.
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "data");
    const auto settings = settings_for(temp.path() / "data");
    auto checked = check_instance_path(settings, (temp.path() / "data" / "instances" / "a").string());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, temp.path() / "real" / "instances" / "a");
}

TEST(CheckInstancePath, WithoutARootEveryExistingPathIsOutside) {
    TempDir temp;
    const auto settings = settings_for(temp.path() / "data");
    // A missing root is not an error of its own: it holds nothing, so an existing path is simply
    // outside.
    auto existing = check_instance_path(settings, temp.path().string());
    ASSERT_FALSE(existing);
    EXPECT_EQ(existing.error(), kOutside);
    // Resolving the path comes before the comparison with the root, so a missing path is reported
    // as unreachable here, not as outside.
    auto missing = check_instance_path(settings, (temp.path() / "data" / "instances" / "x").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("instance path unreachable: "));
}
