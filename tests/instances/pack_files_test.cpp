/*
 * Runs the pack file readers and the index writer against real files in a temporary instance
 * folder. The sidecar file is read in two ways, one for listings and one for installs, and each
 * ignores the fields that belong to the other. The index is looked up in two places, read as a
 * plain JSON value and written back, with missing, damaged and unreadable files told apart. Each
 * test that touches the disk has its own fixture and keeps rewriting the same path, so the steps
 * within a test depend on their order.
 */
#include <gtest/gtest.h>

#include "instances/pack_files.hpp"
#include "instances_support.hpp"
#include "json/read.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::InstanceFixture;
using tarnwick::testing::names_in;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Relative to the instance folder, which is also the form find_pack_index returns.
const auto kIndex = fs::path(".tarnwick") / "modrinth.index.json";

}  // namespace

TEST(PackSidecar, AnyFaultMeansNoMetadata) {
    InstanceFixture f;
    const auto meta = f.instance / "tarnwick-pack.json";
    EXPECT_FALSE(read_pack_sidecar(f.instance));

    // The null fabric reads as absent, and the slug and loaders keys do not stop the read.
    write_file(meta, R"({"title":"T","minecraft":"1.20.1","fabric":null,"quilt":"0.26.0","slug":"x","loaders":[1]})");
    auto sidecar = read_pack_sidecar(f.instance);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->title, "T");
    EXPECT_EQ(sidecar->minecraft, "1.20.1");
    EXPECT_FALSE(sidecar->fabric);
    EXPECT_EQ(sidecar->quilt, "0.26.0");

    // One fault per text: a wrong type, a repeated key, a byte order mark, a byte that is not
    // UTF-8, text after the end, and a root that is a string. Each loses the whole sidecar, even
    // where the title alone could be read.
    for (std::string_view broken : {
             R"({"title":"T","minecraft":1})",
             R"({"title":"A","title":"B"})",
             "\xef\xbb\xbf{\"title\":\"T\"}",
             "{\"title\":\"\xff\"}",
             R"({"title":"T"} trailing)",
             R"("just text")",
         }) {
        write_file(meta, broken);
        EXPECT_FALSE(read_pack_sidecar(f.instance)) << broken;
    }
    // The array form fills fields by place, title then minecraft, and the rest may be left off.
    write_file(meta, R"(["T","1.20.1"])");
    ASSERT_TRUE(read_pack_sidecar(f.instance));
    EXPECT_EQ(read_pack_sidecar(f.instance)->minecraft, "1.20.1");
}

TEST(PackSidecar, AnInstallReadsOnlyTheSlugAndVersionAndTheListingNeverReadsThem) {
    InstanceFixture f;
    const auto meta = f.instance / "tarnwick-pack.json";
    // The bad title and minecraft values spoil the listing read, while the install read skips them
    // and leaves title empty.
    write_file(meta, R"({"title":5,"minecraft":[],"slug":"pack","version_id":"v1"})");
    EXPECT_FALSE(read_pack_sidecar(f.instance));
    auto project = read_pack_project_sidecar(f.instance);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->slug, "pack");
    EXPECT_EQ(project->version_id, "v1");
    EXPECT_FALSE(project->title);

    // The reverse case: a bad slug or version_id stops the install read only. The listing read
    // leaves both empty, even the well-formed slug in the second text.
    for (const char* unreadable : {R"({"title":"T","slug":5})", R"({"title":"T","slug":"pack","version_id":5})"}) {
        write_file(meta, unreadable);
        ASSERT_TRUE(read_pack_sidecar(f.instance)) << unreadable;
        EXPECT_FALSE(read_pack_sidecar(f.instance)->slug);
        EXPECT_FALSE(read_pack_sidecar(f.instance)->version_id);
        EXPECT_FALSE(read_pack_project_sidecar(f.instance)) << unreadable;
    }

    // Places in the array count only the fields of the view being read, so the same element is the
    // title for a listing and the slug for an install.
    write_file(meta, R"(["pack"])");
    EXPECT_EQ(read_pack_sidecar(f.instance)->title, "pack");
    EXPECT_EQ(read_pack_project_sidecar(f.instance)->slug, "pack");
    EXPECT_FALSE(read_pack_project_sidecar(f.instance)->version_id);
    // The second place is version_id for an install, and null there means none.
    write_file(meta, R"(["T",null])");
    EXPECT_FALSE(read_pack_project_sidecar(f.instance)->version_id);
    // Three elements are one more than the install view has places for, so the read fails.
    write_file(meta, R"(["T","v1",null])");
    EXPECT_FALSE(read_pack_project_sidecar(f.instance));
}

TEST(FindPackIndex, TopLevelFirstAndFoldersDoNotCount) {
    InstanceFixture f;
    EXPECT_FALSE(find_pack_index(f.instance));
    fs::create_directories(f.instance / "modrinth.index.json");  // a folder of that name
    EXPECT_FALSE(find_pack_index(f.instance));
    write_file(f.instance / kIndex, "{}");
    // The folder with the top-level name is passed over, and the search goes on to the nested
    // file.
    EXPECT_EQ(find_pack_index(f.instance), kIndex);
    // The folder has to go before a file can take its name.
    fs::remove(f.instance / "modrinth.index.json");
    write_file(f.instance / "modrinth.index.json", "{}");
    // Both files exist now, and the top-level one wins.
    EXPECT_EQ(find_pack_index(f.instance), "modrinth.index.json");
}

TEST(PackIndex, ReadsAnyValueAndTellsMissingFromDamaged) {
    InstanceFixture f;
    // The result has two layers: an error for a file that cannot be read or parsed, and an empty
    // optional for one that is not there.
    auto missing = read_pack_index(f.instance);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    write_file(f.instance / kIndex, R"([1,2])");
    auto list = read_pack_index(f.instance);
    ASSERT_TRUE(list && *list);
    EXPECT_TRUE((*list)->is_array());

    // A plain JSON value keeps the later of two equal keys, whereas a record refuses the repeat.
    write_file(f.instance / kIndex, R"({"a":1,"a":2})");
    EXPECT_EQ((**read_pack_index(f.instance))["a"], 2);

    // The text ends right after the opening bracket, its eleventh byte, which is the column
    // reported.
    write_file(f.instance / kIndex, R"({"files": [)");
    auto damaged = read_pack_index(f.instance);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().starts_with("parse manifest: ")) << damaged.error();
    EXPECT_TRUE(damaged.error().ends_with(" at line 1 column 11")) << damaged.error();

    fs::remove(f.instance / kIndex);
    // The link exists although its target does not, so this counts as a failed read and not as a
    // missing index.
    fs::create_symlink(f.instance / "nowhere.json", f.instance / kIndex);
    auto dangling = read_pack_index(f.instance);
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(dangling.error().starts_with("read manifest: ")) << dangling.error();
}

TEST(PackIndex, WrittenPrettyInByteOrderKeepingUnknownKeys) {
    InstanceFixture f;
    write_file(
        f.instance / kIndex,
        R"({"name":"P","summary":"kept","files":[{"path":"mods/a.jar","x-extra":{"z":1,"b":[]}}],"dependencies":{}})");
    auto index = read_pack_index(f.instance);
    ASSERT_TRUE(index && *index);
    // The first star unwraps the result, the second the optional inside it.
    ASSERT_TRUE(write_pack_index(f.instance, **index));
    // The input began with name, but keys come out sorted at each level. Empty objects and lists
    // stay on one line, and no newline follows the last brace.
    EXPECT_EQ(read_file(f.instance / kIndex),
              "{\n"
              "  \"dependencies\": {},\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"mods/a.jar\",\n"
              "      \"x-extra\": {\n"
              "        \"b\": [],\n"
              "        \"z\": 1\n"
              "      }\n"
              "    }\n"
              "  ],\n"
              "  \"name\": \"P\",\n"
              "  \"summary\": \"kept\"\n"
              "}");
    // Written through a temporary file that does not stay behind.
    EXPECT_EQ(names_in(f.instance / ".tarnwick"), std::vector<std::string>{"modrinth.index.json"});
}

TEST(PackIndex, CreatesItsFolderButNeverWritesThroughALinkedOne) {
    InstanceFixture f;
    ASSERT_TRUE(write_pack_index(f.instance, nlohmann::json::object()));
    EXPECT_EQ(read_file(f.instance / kIndex), "{}");

    const auto other = f.temp.path() / "elsewhere";
    fs::create_directories(other);
    // The real folder must be gone before a link can take its name.
    fs::remove_all(f.instance / ".tarnwick");
    fs::create_directory_symlink(other, f.instance / ".tarnwick");
    auto written = write_pack_index(f.instance, nlohmann::json::object());
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("write manifest: ")) << written.error();
    // Nothing may be created behind the link, not even a temporary file, so the refusal has to
    // come before the first write.
    EXPECT_TRUE(fs::is_empty(other));

    // Removes the link itself, not the folder it points to.
    fs::remove(f.instance / ".tarnwick");
    // A plain file at the folder's name fails while the folder is being made, hence the different
    // prefix from the linked case.
    write_file(f.instance / ".tarnwick", "a file in the way");
    auto blocked = write_pack_index(f.instance, nlohmann::json::object());
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("mkdir manifest: ")) << blocked.error();
}

TEST(ListingView, LenientViewOfAnIndex) {
    auto read = [](std::string_view text) { return json::parse_json_record<PackManifest, ListingView>(text); };
    // The first entry has only a path, so downloads stays empty and fileSize zero. The second
    // shows that a null env reads as absent.
    auto index = read(R"({"files":[{"path":"mods/a.jar"},{"path":"b","downloads":["u"],"fileSize":5,"env":null,
                         "hashes":{"sha1":"x"}}],"formatVersion":1})");
    ASSERT_TRUE(index) << index.error();
    EXPECT_FALSE(index->name);
    EXPECT_EQ(index->files[0].fileSize, 0u);
    EXPECT_TRUE(index->files[0].downloads.empty());
    EXPECT_EQ(index->files[1].fileSize, 5u);
    EXPECT_FALSE(index->files[1].env);
    EXPECT_FALSE(index->dependencies.minecraft);

    // The key has a hyphen, which a C++ member name cannot have, so the two spellings differ.
    auto deps = read(R"({"files":[],"dependencies":{"fabric-loader":"0.16.9","minecraft":"1.21"}})");
    ASSERT_TRUE(deps);
    EXPECT_EQ(deps->dependencies.fabric_loader, "0.16.9");

    struct Bad {
        std::string_view text;
        std::string_view message;
    };
    // Leniency covers absent keys only. Dependencies and downloads may be left out but not set to
    // null, and files and path must be there.
    for (const auto& bad : std::vector<Bad>{
             {R"({"name":"x"})", "missing field `files`"},
             {R"({"files":[{}]})", "missing field `path`"},
             {R"({"files":[],"dependencies":null})", "invalid type: null, expected struct RawDeps"},
             {R"({"files":[{"path":"a","fileSize":-1}]})", "invalid value: integer `-1`, expected u64"},
             {R"({"files":[{"path":"a","fileSize":1.5}]})", "invalid type: floating point `1.5`, expected u64"},
             {R"({"files":[{"path":"a","downloads":null}]})", "invalid type: null, expected a sequence"},
         }) {
        auto failed = read(bad.text);
        ASSERT_FALSE(failed) << bad.text;
        EXPECT_TRUE(failed.error().starts_with(bad.message)) << failed.error();
    }
}
