/*
 * Checks reading a JSON list of mod versions, spotting a loader name in free text, choosing a
 * version and then a file from it, building the request address, and dropping entries from a pack
 * index. The versions helper turns JSON text into records, and the version choice test builds its
 * list through it, so a fault in reading shows up there as well. The tests share no state beyond
 * constants, and their order does not matter.
 */
#include <gtest/gtest.h>

#include "instances/modrinth_versions.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;

namespace {

// A failed parse is recorded as a test failure and gives an empty list, so the caller carries on
// to its own checks instead of reading a result that is not there.
std::vector<ModrinthModVersion> versions(std::string_view json) {
    auto parsed = json::parse_json_record<std::vector<ModrinthModVersion>>(json);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : std::vector<ModrinthModVersion>{};
}

// Passed to fmt::format as an argument, not as part of the format text, so its braces need no
// doubling.
constexpr std::string_view kFile = R"({"url":"u","filename":"f.jar","primary":true,"size":1})";

}  // namespace

TEST(ModrinthRecords, DefaultsAndStrictness) {
    // A leaves hashes out, B sets it to null, C gives an empty object and D a null sha1. E uses
    // the array form, where place decides the field: id, version number, loaders, game versions,
    // files. It stops after five of six elements because the last one may be left off.
    auto list = versions(R"([{"id":"A","files":[{"url":"u","filename":"a.jar","primary":false,"size":3}],"extra":[1]},
                             {"id":"B","files":[{"url":"u","filename":"b.jar","primary":true,"size":4,"hashes":null}],
                              "date_published":null},
                             {"id":"C","files":[{"url":"u","filename":"c.jar","primary":true,"size":5,"hashes":{}}]},
                             {"id":"D","files":[{"url":"u","filename":"d.jar","primary":true,"size":6,
                              "hashes":{"sha1":null,"sha512":"ab"}}]},
                             ["E","1.0",["fabric"],["1.21"],[["u","e.jar",true,7]]]])");
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].loaders.empty());
    EXPECT_TRUE(list[0].game_versions.empty());
    EXPECT_EQ(list[0].version_number, "");
    EXPECT_FALSE(list[0].files[0].hashes);
    EXPECT_FALSE(list[1].files[0].hashes);
    // An empty hashes object still counts as present, with each digest missing, unlike a key that
    // is absent or null.
    ASSERT_TRUE(list[2].files[0].hashes);
    EXPECT_FALSE(list[2].files[0].hashes->sha1);
    EXPECT_EQ(list[3].files[0].hashes->sha512, "ab");
    EXPECT_EQ(list[4].loaders, std::vector<std::string>{"fabric"});
    EXPECT_EQ(list[4].files[0].size, 7u);

    struct Bad {
        std::string json;
        std::string_view error;
    };
    // Loaders and version_number may be left out, as A shows, but an explicit null is refused. An
    // array of four stops before files, which has no default, so it fails on its length.
    for (const auto& bad : std::vector<Bad>{
             {R"([{"files":[]}])", "missing field `id`"},
             {R"([{"id":"A"}])", "missing field `files`"},
             {R"([{"id":"A","files":[],"loaders":null}])", "invalid type: null, expected a sequence"},
             {R"([{"id":"A","files":[],"version_number":null}])", "invalid type: null, expected a string"},
             {R"([{"id":"A","files":[{"url":"u","filename":"f","primary":true,"size":12.5}]}])",
              "invalid type: floating point `12.5`, expected u64"},
             {R"([{"id":"A","files":[{"url":"u","filename":"f","primary":true,"size":-1}]}])",
              "invalid value: integer `-1`, expected u64"},
             {R"([{"id":"A","id":"B","files":[]}])", "duplicate field `id`"},
             {R"([["A","1",[],[]]])", "invalid length 4, expected struct ModrinthVersion with 6 elements"},
             {R"({"id":"A","files":[]})", "invalid type: map, expected a sequence"},
             {R"([{"id":"A","files":[{"url":"u"}]}])", "missing field `filename`"},
         }) {
        auto parsed = json::parse_json_record<std::vector<ModrinthModVersion>>(bad.json);
        ASSERT_FALSE(parsed) << bad.json;
        // Only the start is compared, since the parser adds the position after the message.
        EXPECT_TRUE(parsed.error().starts_with(bad.error)) << parsed.error();
    }
    EXPECT_TRUE(versions("[]").empty());
}

TEST(ModrinthLoader, NamesFoundInFreeText) {
    struct Case {
        std::string_view text;
        std::optional<std::string> loader;
    };
    // "NeoForge 21.1.77" also contains "forge", so this row fails if the shorter name is tried
    // first. Letter case in the text is ignored, and the result is in lower case.
    for (const auto& c : std::vector<Case>{
             {"NeoForge 21.1.77", "neoforge"},
             {"forge 47.2.0", "forge"},
             {"FORGE", "forge"},
             {"fabric 0.16.10", "fabric"},
             {"Quilt", "quilt"},
             {"vanilla", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(map_modrinth_loader(c.text), c.loader) << c.text;
    }
}

TEST(ModrinthChoice, FirstCompatibleInTheServicesOrder) {
    // Doubled braces are fmt's escape for single ones, and {0} inserts kFile. The order of entries
    // matters: fabric-nofiles matches 1.20.1 but has no file to install, fabric-120 has only the
    // near miss 1.20.1-pre1, and fabric-new stands before fabric-newer despite its earlier date.
    const auto list = versions(fmt::format(R"([
        {{"id":"neo","loaders":["neoforge"],"game_versions":["1.21.1"],"files":[{0}]}},
        {{"id":"forge","loaders":["FORGE"],"game_versions":["1.20.1"],"files":[{0}]}},
        {{"id":"fabric-nofiles","loaders":["fabric"],"game_versions":["1.20.1"],"files":[]}},
        {{"id":"fabric-120","loaders":["fabric"],"game_versions":["1.20","1.20.1-pre1"],"files":[{0}]}},
        {{"id":"fabric-new","loaders":["Fabric","quilt"],"game_versions":["1.20.1"],"files":[{0}],"date_published":"2020-01-01"}},
        {{"id":"fabric-newer","loaders":["fabric"],"game_versions":["1.20.1"],"files":[{0}],"date_published":"2024-01-01"}}
    ])",
                                           kFile));
    using O = std::optional<std::string>;
    struct Case {
        O loader, mc;
        O picked;
    };
    // An unset loader or game version lifts that condition. With 1.20.1 alone, neo is passed over
    // and forge is picked; with neither set, neo is picked because it comes first.
    for (const auto& c : std::vector<Case>{
             {"neoforge", "1.21.1", "neo"},
             {"forge", "1.21.1", {}},
             {"forge", "1.20.1", "forge"},
             {"fabric", "1.20.1", "fabric-new"},
             {"quilt", "1.20.1", "fabric-new"},
             {"fabric", "1.20", "fabric-120"},
             {"fabric", "", {}},
             {{}, "1.20.1", "forge"},
             {{}, {}, "neo"},
         }) {
        // A null result means nothing fits. It is turned into an empty optional so that it can be
        // compared with the expected id.
        const auto* picked = pick_compatible_version(list, c.loader, c.mc);
        EXPECT_EQ(picked ? O(picked->id) : O(), c.picked) << c.loader.value_or("-") << " " << c.mc.value_or("-");
    }
    // Lookup by id does not ask for files, unlike the choice above.
    EXPECT_EQ(find_version_by_id(list, "fabric-nofiles")->id, "fabric-nofiles");
    // Ids are compared with their letter case, although loader names are not.
    EXPECT_EQ(find_version_by_id(list, "FORGE"), nullptr);
}

TEST(ModrinthChoice, PrimaryFile) {
    auto file = [](std::string name, bool primary) { return ModrinthFile{"u", std::move(name), primary, 1, {}}; };
    ModrinthModVersion version;
    EXPECT_EQ(pick_primary_file(version), nullptr);
    version.files = {file("secondary", false), file("primary", true)};
    EXPECT_EQ(pick_primary_file(version)->filename, "primary");
    // With no file flagged as primary, the first one stands in.
    version.files = {file("first", false), file("second", false)};
    EXPECT_EQ(pick_primary_file(version)->filename, "first");
    // With several flagged, the earliest wins.
    version.files = {file("one", true), file("two", true)};
    EXPECT_EQ(pick_primary_file(version)->filename, "one");
}

TEST(ModrinthVersionsUrl, ProjectIsOnePathSegment) {
    EXPECT_EQ(modrinth_versions_url("https://api.example.test/v2", "sodium"),
              "https://api.example.test/v2/project/sodium/version");
    // Slashes and the question mark are escaped, so the project name can neither add path segments
    // nor begin a query.
    EXPECT_EQ(modrinth_versions_url("http://h/v2", "../../x?y"), "http://h/v2/project/..%2F..%2Fx%3Fy/version");
}

TEST(RemoveIndexEntries, ExactPathsOnly) {
    // The first and seventh elements match and go. A backslash, another letter case, a missing or
    // numeric path and a plain string do not match, and what stays keeps its order.
    auto files = nlohmann::json::parse(R"([
        {"path":"mods/x.jar","n":1}, {"path":"mods\\x.jar"}, {"path":"Mods/x.jar"}, {"n":2}, "text",
        {"path":7}, {"path":"mods/x.jar","n":3}, {"path":"mods/y.jar"}])");
    remove_index_entries(files, "mods/x.jar");
    EXPECT_EQ(json::to_json_compact(files),
              R"([{"path":"mods\\x.jar"},{"path":"Mods/x.jar"},{"n":2},"text",{"path":7},{"path":"mods/y.jar"}])");
    // An object at the root is left as it is, even when its own path matches.
    auto object = nlohmann::json::parse(R"({"path":"mods/x.jar"})");
    remove_index_entries(object, "mods/x.jar");
    EXPECT_EQ(object["path"], "mods/x.jar");
}
