/*
 * Runs the asset cache against real temporary folders: each test lays out files, feeds an index
 * through read_asset_objects into look_up, then reads back the objects, their paths and the
 * failure text. Two kinds of failure are kept apart. A bad object leaves look_up successful and is
 * reported by object_failure, while an objects folder that cannot be made fails look_up itself.
 */
#include "game/asset_cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;

// An index of the usual shape, its objects in the order given.
std::string index_text(const std::vector<std::pair<std::string, std::string>>& objects) {
    // Names and hashes go in unescaped, so they must hold no quotes or backslashes.
    std::string entries;
    for (const auto& [name, hash] : objects) {
        if (!entries.empty()) entries += ", ";
        entries += fmt::format(R"("{}": {{"hash": "{}", "size": 1}})", name, hash);
    }
    // Doubled braces are literal ones to fmt, so the middle "{{{}}}" is the entries inside one
    // pair of braces. One object a with hash aa11 gives {"objects": {"a": {"hash": "aa11", "size":
    // 1}}}.
    return fmt::format(R"({{"objects": {{{}}}}})", entries);
}

// Each object looked up, as "<name> fetch" or "<name> present".
std::vector<std::string> looked_up(const AssetCache& cache) {
    std::vector<std::string> seen;
    for (const auto& object : cache.objects())
        seen.push_back(fmt::format("{} {}", object.name(), object.fetch ? "fetch" : "present"));
    return seen;
}

// Covers what counts as present and where a look-up stops. Results follow index order, and an
// unusable hash ends the list there: with a, b and c where b's hash is "x", only a is listed and c
// is never reached.
TEST(AssetCache, TellsWhichObjectsToFetch) {
    struct Case {
        std::string what;
        std::function<void(const fs::path& objects)> cache;
        std::vector<std::pair<std::string, std::string>> index;
        std::vector<std::string> looked_up;
        // Empty when every object could be looked up; otherwise the message for the object that
        // stopped the look-up.
        std::string object_failure;
    };
    // The file holds five bytes while index_text declares size 1, so the "present" cases also pin
    // that size is not compared. The cases count on write_file to make the missing parent folders.
    const auto place = [](const fs::path& file) { testing::write_file(file, "bytes"); };
    const std::vector<Case> cases = {
        {"an empty cache", [](const fs::path&) {}, {{"a", "aa11"}, {"b", "bb22"}}, {"a fetch", "b fetch"}, ""},
        {"present by their folder's names",
         [&](const fs::path& objects) {
             // The folder aa exists here, yet aa12 must still be fetched: a prefix folder alone
             // proves nothing about the files in it.
             place(objects / "aa" / "aa11");
             place(objects / "bb" / "bb22");
         },
         {{"a", "aa11"}, {"b", "aa12"}, {"c", "bb22"}, {"d", "cc33"}},
         {"a present", "b fetch", "c present", "d fetch"},
         ""},
        {"a link to nothing is present",
         [](const fs::path& objects) {
             // create_symlink makes no parent folders, so aa has to exist first. A check that
             // followed the link would find nothing and report a fetch; the expected "present"
             // rests on the name alone.
             fs::create_directories(objects / "aa");
             fs::create_symlink("nowhere", objects / "aa" / "aa11");
         },
         {{"a", "aa11"}},
         {"a present"},
         ""},
        {"a missing object shared by names is fetched for the first",
         [](const fs::path&) {},
         {{"a", "aa11"}, {"b", "bb22"}, {"c", "aa11"}},
         {"a fetch", "b fetch", "c present"},
         ""},
        {"hashes that are not plain are looked up by their own path, beside plain ones",
         [&](const fs::path& objects) {
             // The prefix is the hash's first two characters whatever they are, so aa-odd shares
             // the folder aa with aa11, while a-odd belongs in "a-".
             place(objects / "aa" / "aa-odd");
             place(objects / "aa" / "aa11");
             place(objects / "a-" / "a-odd");
         },
         {{"a", "aa-odd"}, {"b", "aa11"}, {"c", "aa-new"}, {"d", "a-odd"}, {"e", "a-new"}},
         {"a present", "b present", "c fetch", "d present", "e fetch"},
         ""},
        {"more folders than one reader takes",
         [&](const fs::path& objects) {
             // Makes folders 00 to 99, each with one file ending in ff. The index asks for ff at
             // odd numbers and ee at even ones, so 07ff is present and 08ee is a fetch, which
             // shows up any result that lands out of order.
             for (int i = 0; i < 100; ++i) place(objects / fmt::format("{:02}", i) / fmt::format("{:02}ff", i));
         },
         [] {
             std::vector<std::pair<std::string, std::string>> index;
             for (int i = 0; i < 100; ++i)
                 index.emplace_back(fmt::format("n{:03}", i), fmt::format("{:02}{}", i, i % 2 ? "ff" : "ee"));
             return index;
         }(),
         [] {
             std::vector<std::string> seen;
             for (int i = 0; i < 100; ++i) seen.push_back(fmt::format("n{:03} {}", i, i % 2 ? "present" : "fetch"));
             return seen;
         }(),
         ""},
        {"a hash too short to name a folder stops the look-up",
         [&](const fs::path& objects) { place(objects / "aa" / "aa11"); },
         {{"a", "aa11"}, {"b", "x"}, {"c", "cc33"}},
         {"a present"},
         "asset b has no usable hash \"x\""},
        {"a prefix that leads out of the objects folder",
         [](const fs::path&) {},
         {{"a", "aa11"}, {"b", "../../escape"}},
         {"a fetch"},
         "refused asset hash \"..\": it leads out of its folder"},
        {"a hash that leads out of its prefix folder",
         [](const fs::path&) {},
         {{"a", "ab/../../../escape"}},
         {},
         "refused asset hash \"ab/../../../escape\": it leads out of its folder"},
        {"a prefix folder that is a file",
         [&](const fs::path& objects) { place(objects / "aa"); },
         {{"a", "bb22"}, {"b", "aa11"}},
         {"a fetch"},
         "mkdir asset: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir temp;
        const auto objects = temp.path() / "assets" / "objects";
        // The layout must be in place before look_up; the objects folder itself does not exist yet
        // unless the case makes it.
        c.cache(objects);
        AssetCache cache(objects);
        auto index = read_asset_objects(index_text(c.index));
        ASSERT_TRUE(index) << index.error();
        auto looked = cache.look_up(std::move(*index));
        // This holds for the cases with an object_failure too, since one bad object does not fail
        // the call.
        ASSERT_TRUE(looked) << looked.error();
        EXPECT_EQ(looked_up(cache), c.looked_up);
        EXPECT_EQ(cache.object_failure(), c.object_failure);
        // The count covers the whole index, including names that share a hash and objects after
        // the one that stopped the look-up: three for the "x" case, although only one is listed.
        EXPECT_EQ(cache.object_count(), c.index.size());
        // Every prefix folder reached is there to fetch into.
        for (const auto& object : cache.objects())
            EXPECT_TRUE(fs::is_directory(cache.file(object).parent_path())) << object.name();
    }
}

// The whole hash is kept under the prefix folder, slashes included: "bb/22" has the prefix bb and
// becomes bb/bb/22, not bb/22.
TEST(AssetCache, ObjectFilesAreNamedByTheirHashInTheirPrefixFolder) {
    testing::TempDir temp;
    const auto objects = temp.path() / "objects";
    AssetCache cache(objects);
    ASSERT_TRUE(cache.look_up(*read_asset_objects(index_text({{"a", "aa11"}, {"b", "bb/22"}, {"c", "c-odd"}}))));
    std::vector<fs::path> files;
    for (const auto& object : cache.objects()) files.push_back(cache.file(object));
    EXPECT_EQ(files,
              (std::vector<fs::path>{objects / "aa" / "aa11", objects / "bb" / "bb" / "22", objects / "c-" / "c-odd"}));
}

TEST(AssetCache, AnObjectsFolderThatCannotBeMadeFailsTheLookUp) {
    testing::TempDir temp;
    // A plain file takes the place of the parent folder, so creating objects beneath it fails with
    // "Not a directory". The error is expected from look_up, not from the constructor.
    testing::write_file(temp.path() / "assets", "a file");
    AssetCache cache(temp.path() / "assets" / "objects");
    auto looked = cache.look_up(*read_asset_objects(index_text({{"a", "aa11"}})));
    ASSERT_FALSE(looked);
    EXPECT_EQ(looked.error(), "mkdir asset objects: Not a directory");
    // A failed look-up must leave no objects that a caller could go on to fetch.
    EXPECT_TRUE(cache.objects().empty());
}

}  // namespace
}  // namespace tarnwick::game
