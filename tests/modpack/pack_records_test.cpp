/*
 * Walks the parts of a modpack install that can be tested on plain values: Modrinth answers are
 * parsed from JSON text, an archive and a digest are picked, folder and file names are built, and
 * progress is written out as JSON. The larger tests loop over a table, in which an empty
 * expectation stands for success or for no result. They share only the constant kFile and the
 * helper version_with, so they can run in any order.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "json/read.hpp"
#include "modpack/install_pipeline.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/pack_records.hpp"

namespace tarnwick::modpack {
namespace {

using instances::PackDependencies;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kFile = R"({"url":"https://x/p.mrpack","filename":"p.mrpack","primary":true,"size":5})";
// Both arguments are pasted in as raw JSON. The first fills the inside of the files array, and
// extra follows the closing bracket, so a non-empty extra has to start with a comma or the result
// no longer parses.
std::string version_with(const std::string& files, const std::string& extra = "") {
    return R"({"id":"v1","name":"One","version_number":"1.0","loaders":["fabric"],"game_versions":["1.20.1"],"files":[)" +
           files + "]" + extra + "}";
}

TEST(ModrinthRecords, AVersionListReadsWholeOrNotAtAll) {
    struct Case {
        std::string body;
        std::string error;  // empty: reads
    };
    // The case without game_versions is written out by hand because version_with always supplies
    // that field. Extra keys pass even with nested values, while a required field that is missing,
    // repeated or of the wrong type makes the whole list fail.
    const Case cases[] = {
        {"[]", ""},
        {"[" + version_with(kFile) + "]", ""},
        {"[" + version_with("") + "]", ""},
        {"[" + version_with(kFile, R"(,"changelog":{"a":[1,2]},"date_published":"2024")") + "]", ""},
        // Digests of any shape, or none, are no reason to refuse the answer.
        {"[" + version_with(R"({"url":"u","filename":"f","primary":false,"size":1,"hashes":"zz"})") + "]", ""},
        {R"([{"id":"v1","name":"One","version_number":"1.0","loaders":[],"files":[]}])",
         "missing field `game_versions`"},
        {"[" + version_with(R"({"url":"u","filename":"f","primary":"yes","size":1})") + "]",
         "invalid type: string \"yes\", expected a boolean"},
        {"[" + version_with(R"({"url":"u","filename":"f","primary":true,"size":-1})") + "]", "invalid value"},
        {"[" + version_with(R"({"url":"u","filename":"f","primary":true,"size":1.5})") + "]", "invalid type"},
        {"[" + version_with(R"({"url":"u","filename":"f","primary":true})") + "]", "missing field `size`"},
        {R"([{"id":"a","id":"b"}])", "duplicate field `id`"},
        {R"({"id":"v1"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto read = json::parse_json_record<std::vector<ModrinthPackVersion>>(c.body);
        if (c.error.empty()) {
            EXPECT_TRUE(read.has_value()) << read.error();
        } else {
            ASSERT_FALSE(read.has_value());
            // Only parts of the error are matched, since the position in it depends on the body;
            // the second check makes sure that a position is given at all.
            EXPECT_THAT(read.error(), HasSubstr(c.error));
            EXPECT_THAT(read.error(), HasSubstr(" at line "));
        }
    }
}

TEST(ModrinthRecords, AProjectNeedsItsTitleAndSlug) {
    const auto read = json::parse_json_record<ModrinthProjectMeta>(R"({"slug":"s","title":"T","icon_url":null})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, "T");
    const auto error_answer = json::parse_json_record<ModrinthProjectMeta>(
        R"({"error":"not_found","description":"x"})");
    // Title and slug are both absent here, and the error names the title. An error answer that
    // arrives in place of a project is thus refused instead of giving a blank record.
    ASSERT_FALSE(error_answer.has_value());
    EXPECT_THAT(error_answer.error(), StartsWith("missing field `title`"));
}

TEST(ModrinthRecords, TheArchiveIsTheFirstPrimaryMrpackElseTheFirstMrpack) {
    auto file = [](std::string name, bool primary) { return ModrinthVersionFile{"u/" + name, name, primary, 1, {}}; };
    struct Case {
        std::vector<ModrinthVersionFile> files;
        std::string chosen;  // empty: none
    };
    // The ending decides before the primary flag: a.zip is primary yet passed over, and b.mrpack
    // wins over c.mrpack by coming first. The ending is compared with its case and has to be last,
    // so A.MRPACK and a.mrpack.zip give no archive.
    const Case cases[] = {
        {{file("a.mrpack", false), file("b.mrpack", true)}, "b.mrpack"},
        {{file("a.zip", true), file("b.mrpack", false), file("c.mrpack", false)}, "b.mrpack"},
        {{file("A.MRPACK", true)}, ""},
        {{file("a.mrpack.zip", true)}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        ModrinthPackVersion version;
        version.files = c.files;
        const auto picked = pick_mrpack_file(version);
        if (c.chosen.empty()) {
            ASSERT_FALSE(picked.has_value());
            EXPECT_EQ(picked.error(), "No .mrpack file in latest version");
        } else {
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ((*picked)->filename, c.chosen);
        }
    }
}

TEST(ModrinthRecords, TheExpectedDigestIsTheStrongestUsableOne) {
    const std::string sha1 = sha1_hex("x");
    const std::string sha512 = sha512_hex("x");
    struct Case {
        std::string hashes;
        std::string name;  // empty: no digest
    };
    // An unusable digest is passed over, not reported: beside a bad sha512 the valid sha1 is
    // taken. The call substr(1) leaves 127 of the 128 hex digits of a SHA-512, and with no sha1 to
    // fall back on there is no digest.
    const Case cases[] = {
        {R"({"sha1":")" + sha1 + R"(","sha512":")" + sha512 + R"("})", "sha512"},
        {R"({"sha1":")" + sha1 + R"("})", "sha1"},
        {R"({"sha1":")" + sha1 + R"(","sha512":"not hex"})", "sha1"},
        {R"({"sha512":")" + sha512.substr(1) + R"("})", ""},
        {R"({"sha1":5})", ""},
        {"[]", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hashes);
        const auto value = json::parse_json_value(c.hashes).value();
        // JSON null is turned into nullopt; the other values, even an array, go in as they are.
        const auto digest = expected_digest(value.is_null() ? std::nullopt : std::optional(value));
        if (c.name.empty()) {
            EXPECT_FALSE(digest.has_value());
        } else {
            ASSERT_TRUE(digest.has_value());
            EXPECT_EQ(tarnwick::digest_algorithm_name(digest->algorithm), c.name);
        }
    }
}

TEST(ModrinthRecords, TheLoaderLabelTakesTheFirstLoaderInPrecedence) {
    PackDependencies both;
    both.fabric_loader = "0.15.11";
    both.forge = "47.2.0";
    // Fabric and forge are both set, and forge comes first in the precedence.
    EXPECT_EQ(loader_label(both), "forge 47.2.0");
    PackDependencies quilt;
    quilt.quilt_loader = "";
    // A loader counts once its field is set, whatever the text, so the label keeps the space after
    // the name.
    EXPECT_EQ(loader_label(quilt), "quilt ");
    EXPECT_EQ(loader_label(PackDependencies{}), std::nullopt);
}

TEST(InstanceFolderName, IsTheSafeNameAndSlugAndAlwaysOneUsableName) {
    const std::string long_name(300, 'n');
    struct Case {
        std::string name;
        std::string slug;
        std::optional<std::string> folder;
    };
    // The suffix " (slug)" takes 7 bytes, so a long name is cut to 248 and the whole comes to 255.
    // A slug of 260 bytes leaves no room for the name and is itself cut to 255. Separators are
    // dropped, not replaced: "../../etc" becomes "....etc", while a slug of dots alone is left
    // out.
    const Case cases[] = {
        {"Stone Valley", "stone-valley", "Stone Valley (stone-valley)"},
        {"???", "stone-valley", "stone-valley"},
        {"Stone: Valley?", "stone/valley", "Stone Valley (stonevalley)"},
        {"Pack", "..", "Pack"},
        {"Pack", "../../etc", "Pack (....etc)"},
        {"", "", std::nullopt},
        {"..", "\\", std::nullopt},
        {long_name, "slug", std::string(255 - 7, 'n') + " (slug)"},
        {std::string(250, 'a') + " . .x", "slug", std::string(248, 'a') + " (slug)"},
        {"Pack", std::string(260, 's'), std::string(255, 's')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.slug);
        const auto folder = instance_folder_name(c.name, c.slug);
        EXPECT_EQ(folder, c.folder);
        if (folder) {
            // 255 bytes is the usual limit for one file name on Linux, and size() counts bytes,
            // not characters.
            EXPECT_LE(folder->size(), 255u);
        }
    }
}

TEST(TemporaryArchiveName, KeepsOnlyPlainBytesOfTheJobId) {
    EXPECT_EQ(temporary_archive_name("AABB.1718000000000"), "tarnwick-AABB.1718000000000.mrpack");
    // Dots and letters stay, while the slashes, the space and the backslash each become an
    // underscore, so the id cannot add a folder to the path.
    EXPECT_EQ(temporary_archive_name("../a/b c\\d"), "tarnwick-.._a_b_c_d.mrpack");
    EXPECT_EQ(temporary_archive_name(""), "tarnwick-.mrpack");
}

TEST(InstallProgressPayload, WritesEachPhaseWithItsOwnKeysInOrder) {
    struct Case {
        InstallPhase phase;
        std::string payload;
    };
    // A float is written with just enough digits to give the same float back: 1.0f / 3.0f becomes
    // 0.33333334, where widening it to double first would print more. A whole value keeps its
    // fraction, as in 1.0. The comparison is on text, so key order and the differing styles of
    // jobId and file_name are part of the format.
    const Case cases[] = {
        {Resolving{}, R"({"jobId":"j","phase":"resolving"})"},
        {DownloadingMrpack{0.5f}, R"({"jobId":"j","phase":"downloadingMrpack","progress":0.5})"},
        {DownloadingMrpack{1.0f / 3.0f}, R"({"jobId":"j","phase":"downloadingMrpack","progress":0.33333334})"},
        {DownloadingFiles{2, 2, "mods/b.jar", 1.0f},
         R"({"jobId":"j","phase":"downloadingFiles","current":2,"total":2,"file_name":"mods/b.jar","progress":1.0})"},
        {ExtractingOverrides{1, 3}, R"({"jobId":"j","phase":"extractingOverrides","current":1,"total":3})"},
        {Done{}, R"({"jobId":"j","phase":"done"})"},
        {Cancelled{}, R"({"jobId":"j","phase":"cancelled"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialize_install_progress({"j", c.phase}), c.payload);
    EXPECT_EQ(serialize_install_progress({"", Done{}}), R"({"jobId":"","phase":"done"})");
}

}  // namespace
}  // namespace tarnwick::modpack
