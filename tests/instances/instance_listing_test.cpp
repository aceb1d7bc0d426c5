/*
 * Covers the reading side: turning an instance folder into a manifest with its title, versions and
 * mods. The instance path is checked first; then metadata and index are combined, with the
 * metadata's values taking precedence, and the mod list comes from the index or, without one, from
 * a scan of the mods folder. The first three tests try the building blocks alone, namely the ids
 * in a download URL, the filter for pack files and the making of an entry. The fixture tests then
 * write real files and read the whole manifest.
 */
#include <gtest/gtest.h>

#include "instances/instance_listing.hpp"
#include "instances_support.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::InstanceFixture;
using tarnwick::testing::settings_for;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Relative to the instance folder. A second index may lie directly in that folder, and the tests
// below settle which one counts.
const auto kIndex = fs::path(".tarnwick") / "modrinth.index.json";
constexpr std::string_view kHost = "files.example.test";

// Sorted because a directory scan yields entries in no fixed order; without this, comparisons
// after a folder scan could fail at random.
std::vector<std::string> paths_of(const std::vector<ModEntry>& mods) {
    std::vector<std::string> paths;
    for (const auto& mod : mods) paths.push_back(mod.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(ModrinthCdnIds, FromTheFileHostMarker) {
    struct Case {
        std::string url;
        ModrinthIds ids;
    };
    // The host followed by "/data/" is searched for as plain text, with case respected, and the
    // first match counts. The next part is the project, the one after it is skipped unread, and
    // the third is the version: "P/x/V/more" gives P and V. A URL that ends early keeps what was
    // found, so "/data/" yields an empty project and no version.
    const std::vector<Case> cases = {
        {"https://files.example.test/data/AbCd1234/versions/EfGh5678/example-mod-1.0.jar", {"AbCd1234", "EfGh5678"}},
        {"http://files.example.test/data/P/versions/V", {"P", "V"}},
        {"https://files.example.test/data/P/versions", {"P", {}}},
        {"https://files.example.test/data/", {"", {}}},
        {"xfiles.example.test/data/P/x/V/more", {"P", "V"}},
        {"https://other.example.test/data/P/versions/V/a.jar", {}},
        {"https://FILES.example.test/data/P/versions/V/a.jar", {}},
        {"https://files.example.test/P/versions/V/a.jar", {}},
        {"https://mirror/files.example.test/data/P/versions/V/files.example.test/data/Q/r/W", {"P", "V"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_modrinth_cdn_ids(c.url, kHost), c.ids) << c.url;
}

TEST(ModFilter, PathAndClientSide) {
    struct Case {
        std::string json;
        bool listed;
    };
    // The path must start with exactly "mods/", so another case, a backslash or a bare "mods" is
    // not listed, while "mods/" alone is. On the client side only the exact word "unsupported"
    // hides a file; a missing or null env leaves it listed.
    const std::vector<Case> cases = {
        {R"({"path":"mods/a.jar","env":{"client":"required"}})", true},
        {R"({"path":"mods/b.jar","env":{"client":"unsupported"}})", false},
        {R"({"path":"mods/b.jar","env":{"client":"Unsupported"}})", true},
        {R"({"path":"mods/c.jar","env":{"server":"unsupported"}})", true},
        {R"({"path":"mods/d.jar","env":null})", true},
        {R"({"path":"config/c.toml"})", false},
        {R"({"path":"Mods/d.jar"})", false},
        {R"({"path":"mods\\d.jar"})", false},
        {R"({"path":"mods/"})", true},
        {R"({"path":"mods"})", false},
    };
    for (const auto& c : cases) {
        auto file = json::parse_json_record<PackFile, ListingView>(c.json);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(is_listed_mod(*file), c.listed) << c.json;
    }
}

TEST(MakeModEntry, UrlIdsAndNames) {
    // The second download is there to be ignored: the first one supplies both the URL and the ids.
    PackFile file{"mods/x.jar",
                  {"https://files.example.test/data/P1/versions/V1/x.jar", "https://mirror/x.jar"},
                  12,
                  {},
                  {}};
    const auto entry = make_mod_entry(file, kHost);
    EXPECT_EQ(
        json::to_json_compact(entry),
        R"({"path":"mods/x.jar","fileName":"x.jar","sizeBytes":12,"url":"https://files.example.test/data/P1/versions/V1/x.jar","modrinthProjectId":"P1","modrinthVersionId":"V1"})");

    // A foreign host costs the ids but not the URL.
    const auto other_host = make_mod_entry(PackFile{"mods/y.jar", {"https://elsewhere/y.jar"}, 0, {}, {}}, kHost);
    EXPECT_EQ(other_host.url, "https://elsewhere/y.jar");
    EXPECT_FALSE(other_host.modrinthProjectId);
    EXPECT_FALSE(other_host.modrinthVersionId);

    // A path ending in ".." has no last component, so the whole path stands in as the file name
    // and the field is never empty here.
    const auto no_downloads = make_mod_entry(PackFile{"mods/sub/..", {}, 0, {}, {}}, kHost);
    EXPECT_FALSE(no_downloads.url);
    EXPECT_EQ(no_downloads.fileName, "mods/sub/..");
    // With the Windows style passed in, the backslash separates, whatever system runs the test.
    EXPECT_EQ(make_mod_entry(PackFile{"mods/a\\b.jar", {}, 0, {}, {}}, kHost, PathStyle::windows).fileName, "b.jar");
}

class Listing : public ::testing::Test {
protected:
    InstanceFixture f;
    // The initialiser reads f.data, so f has to be declared first. The host is replaced by the
    // test's own so that the ids can be found in the sample URLs.
    Settings settings = [this] {
        auto s = settings_for(f.data);
        s.modrinthFileHost = std::string(kHost);
        return s;
    }();

    // The function returns a value, which rules out the fatal ASSERT macros. After a failure it
    // hands back an empty manifest, so the test goes on and its own checks report too.
    InstanceManifest list() {
        auto manifest = read_instance_manifest(settings, f.instance.string());
        EXPECT_TRUE(manifest) << manifest.error();
        return manifest ? *manifest : InstanceManifest{};
    }
};

TEST_F(Listing, FromTheIndexWithMetadataFirst) {
    // Each value is settled on its own: the title and loader come from here, the game version from
    // the index. Once this file names a loader, the "fabric-loader" entry of the index is ignored.
    write_file(f.instance / "tarnwick-pack.json", R"({"title":"My Pack","neoforge":"21.1.77"})");
    write_file(f.instance / kIndex, R"({
      "name": "Index Name",
      "dependencies": {"minecraft": "1.21.1", "fabric-loader": "0.16.9"},
      "files": [
        {"path": "mods/a.jar", "env": {"client": "required"}, "fileSize": 10,
         "downloads": ["https://files.example.test/data/PA/versions/VA/a.jar"]},
        {"path": "mods/b.jar", "env": {"client": "unsupported"}},
        {"path": "config/c.toml"},
        {"path": "Mods/d.jar"}
      ]
    })");
    fs::create_directories(f.instance / "mods");
    // A jar the index does not mention must stay out of the list, because the folder is not
    // scanned when an index exists.
    write_file(f.instance / "mods" / "on-disk-only.jar", "x");

    const auto manifest = list();
    EXPECT_EQ(
        json::to_json_compact(manifest),
        fmt::format(R"({{"instancePath":"{}","packName":"My Pack","minecraft":"1.21.1","loader":"neoforge 21.1.77",)"
                    R"("mods":[{{"path":"mods/a.jar","fileName":"a.jar","sizeBytes":10,)"
                    R"("url":"https://files.example.test/data/PA/versions/VA/a.jar","modrinthProjectId":"PA",)"
                    R"("modrinthVersionId":"VA"}}],"hasManifest":true}})",
                    f.instance.string()));
}

TEST_F(Listing, IndexFillsWhatTheMetadataLacks) {
    // Valid metadata without a title, beside an index without a name, leaves the pack name unset;
    // the slug is not used in its place. The index key "fabric-loader" is shown as plain "fabric".
    write_file(f.instance / "tarnwick-pack.json", R"({"slug":"x"})");
    write_file(f.instance / kIndex, R"({"files":[],"dependencies":{"fabric-loader":"0.16.9"}})");
    auto manifest = list();
    EXPECT_FALSE(manifest.packName);
    EXPECT_FALSE(manifest.minecraft);
    EXPECT_EQ(manifest.loader, "fabric 0.16.9");
    EXPECT_TRUE(manifest.hasManifest);

    // A broken metadata file counts as none: the index's name and game version show.
    write_file(f.instance / "tarnwick-pack.json", R"({"title":"T","minecraft":120})");
    // The number 120 where text is expected costs the whole metadata file, so even its readable
    // title "T" is gone.
    write_file(f.instance / kIndex, R"({"name":"N","files":[],"dependencies":{"minecraft":"1.20.1"}})");
    manifest = list();
    EXPECT_EQ(manifest.packName, "N");
    EXPECT_EQ(manifest.minecraft, "1.20.1");
    EXPECT_FALSE(manifest.loader);
}

TEST_F(Listing, TheTopLevelIndexWins) {
    // Both indexes are valid and disagree, so the result tells which was read; the two lists are
    // not merged.
    write_file(f.instance / kIndex, R"({"files":[{"path":"mods/inner.jar"}]})");
    write_file(f.instance / "modrinth.index.json", R"({"files":[{"path":"mods/outer.jar"}]})");
    EXPECT_EQ(paths_of(list().mods), std::vector<std::string>{"mods/outer.jar"});
}

TEST_F(Listing, DamagedIndexIsReportedWithoutFallingBack) {
    fs::create_directories(f.instance / "mods");
    // With this jar present, a silent fallback to the folder scan would succeed and list it, and
    // the assertion below would notice.
    write_file(f.instance / "mods" / "a.jar", "x");
    struct Case {
        std::string body;
        std::string error_start;
    };
    // The third body fails because dependencies is null, although leaving the key out is accepted
    // elsewhere in these tests. The last holds a byte that is not valid UTF-8 and is reported as a
    // read error, before any parsing.
    for (const auto& c : std::vector<Case>{
             {R"({"files": [)", "parse manifest: EOF while parsing"},
             {R"({"name":"x"})", "parse manifest: missing field `files`"},
             {R"({"files":[],"dependencies":null})", "parse manifest: invalid type: null, expected struct RawDeps"},
             {"{\"files\":[],\"name\":\"\xff\"}", "read manifest: "},
         }) {
        write_file(f.instance / kIndex, c.body);
        auto manifest = read_instance_manifest(settings, f.instance.string());
        ASSERT_FALSE(manifest) << c.body;
        EXPECT_TRUE(manifest.error().starts_with(c.error_start)) << manifest.error();
    }
}

TEST_F(Listing, FolderScanWithoutAnIndex) {
    // Finding neither files nor jars is a success with null fields and an empty list, not an
    // error.
    EXPECT_EQ(
        json::to_json_compact(list()),
        fmt::format(
            R"({{"instancePath":"{}","packName":null,"minecraft":null,"loader":null,"mods":[],"hasManifest":false}})",
            f.instance.string()));

    write_file(f.instance / "tarnwick-pack.json", R"({"title":"T","minecraft":"1.20.1","quilt":"0.26.0"})");
    write_file(f.instance / "mods" / "a.jar", "12345");
    // The extension is compared with case respected, so "b.JAR" is left out. In ".jar" the leading
    // dot starts a hidden file's name, so it has no extension.
    write_file(f.instance / "mods" / "b.JAR", "x");
    write_file(f.instance / "mods" / ".jar", "x");
    write_file(f.instance / "mods" / "notes.txt", "x");
    // A folder with a matching name is listed as well, since the scan goes by name and not by kind
    // of entry.
    fs::create_directories(f.instance / "mods" / "c.jar");
    const auto manifest = list();
    EXPECT_EQ(paths_of(manifest.mods), (std::vector<std::string>{"mods/a.jar", "mods/c.jar"}));
    // A scan knows no download source, so the URL is unset. The size is checked only for the file,
    // as the size given for a folder depends on the system.
    for (const auto& mod : manifest.mods) {
        EXPECT_FALSE(mod.url);
        if (mod.fileName == "a.jar") {
            EXPECT_EQ(mod.sizeBytes, 5u);
        }
    }
    EXPECT_EQ(manifest.packName, "T");
    EXPECT_EQ(manifest.minecraft, "1.20.1");
    EXPECT_EQ(manifest.loader, "quilt 0.26.0");
    // Metadata alone does not count as a manifest; only an index does.
    EXPECT_FALSE(manifest.hasManifest);
}

TEST_F(Listing, PathRuleComesFirst) {
    // The folder exists but lies above the root. The message arrives without a "read manifest"
    // prefix, so callers see the path rule's own text.
    auto outside = read_instance_manifest(settings, f.temp.path().string());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "instance path must live under the launcher instance dir");
    auto relative = read_instance_manifest(settings, "instances/x");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "instance_path must be absolute");
}
