/*
 * Checks how a pack's index is read and how its override files are unpacked, using small archives
 * made on the spot. A test usually builds the bytes with MrpackBuilder, sometimes damages them
 * with patch_bytes, and passes them to the fixture, which stores them on disk because the
 * functions under test take a path. Index tests compare the result or the start of the error;
 * extraction tests look at the returned count, the files in the instance folder and the recorded
 * events. Many error texts are matched word for word, so rewording a message breaks tests here.
 */
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/mrpack_builder.hpp"
#include "launch/event_recorder.hpp"
#include "modpack/mrpack_archive.hpp"
#include "support.hpp"

namespace tarnwick::modpack {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace tarnwick::testing;

// The smallest index these tests use that still parses: 59 bytes, well under the 256-byte limit
// set in the index test.
const std::string kIndex = R"({"formatVersion":1,"name":"P","files":[],"dependencies":{}})";

// The archive is stored beside the instance folder, not in it, so it never shows up among the
// extracted files. The folder and the recorder last for a whole test, so several extractions in
// one test add to the same state.
struct ArchiveTest : ::testing::Test {
    TempDir temp;
    fs::path instance = fs::canonical(temp.path()) / "instance";
    EventRecorder recorder;

    void SetUp() override { fs::create_directories(instance); }

    // Every call uses the same path, so a test has one archive at a time and must finish with it
    // before making the next.
    fs::path archive(const std::string& bytes) {
        const auto path = temp.path() / "pack.mrpack";
        write_file(path, bytes);
        return path;
    }
    Result<std::uint64_t> extract(const std::string& bytes, const ArchiveLimits& limits = {}) {
        return extract_mrpack_overrides(archive(bytes), instance, recorder.sink(), "job", limits);
    }
    // Every file below the temporary folder, relative to it.
    std::vector<std::string> files_written() const {
        std::vector<std::string> files;
        // The walk covers the instance folder only and skips directories, so an empty folder has
        // to be checked for separately.
        for (const auto& entry : fs::recursive_directory_iterator(instance)) {
            if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), instance).string());
        }
        // Directory iteration has no fixed order; sorting lets ElementsAre compare the list.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::vector<std::string> progress() const {
        std::vector<std::string> seen;
        // Events are not filtered by name or job, so an exact match on this list also shows that
        // nothing else was sent.
        for (const auto& event : recorder.events()) seen.push_back(event.payload);
        return seen;
    }
};

TEST_F(ArchiveTest, TheIndexIsReadStrictlyAndItsVersionChecked) {
    struct Case {
        std::string bytes;
        std::string error;  // a prefix; empty: reads
    };
    // The accepted cases show that nulls in summary, env and minecraft, a number for hashes and an
    // unknown key do no harm. The index name must match exactly: a subfolder, a capital letter or
    // encryption all count as missing. Version 2 without files reports the missing field, so the
    // shape is checked before the version.
    const Case cases[] = {
        {MrpackBuilder().index(kIndex).bytes(), ""},
        {MrpackBuilder()
             .index(R"({"formatVersion":1,"name":"P","summary":null,"game":"x","files":[{"path":"a","downloads":[],)"
                    R"("env":null,"hashes":7}],"dependencies":{"minecraft":null,"x":1}})")
             .bytes(),
         ""},
        {"not a zip at all", "Bad mrpack zip: "},
        {MrpackBuilder().file("pack/modrinth.index.json", kIndex).bytes(), "mrpack is missing modrinth.index.json"},
        {MrpackBuilder().file("Modrinth.index.json", kIndex).bytes(), "mrpack is missing modrinth.index.json"},
        {MrpackBuilder().encrypted("modrinth.index.json", kIndex).bytes(), "mrpack is missing modrinth.index.json"},
        {MrpackBuilder().index(R"({"formatVersion":2,"name":"P","files":[],"dependencies":{}})").bytes(),
         "Unsupported mrpack formatVersion 2"},
        {MrpackBuilder().index(R"({"formatVersion":1.0,"name":"P","files":[],"dependencies":{}})").bytes(),
         "Bad manifest JSON: invalid type: floating point `1.0`, expected u32"},
        {MrpackBuilder().index(R"({"formatVersion":2,"name":"P","dependencies":{}})").bytes(),
         "Bad manifest JSON: missing field `files`"},
        {MrpackBuilder().index(R"({"formatVersion":1,"name":"P","files":[],"dependencies":null})").bytes(),
         "Bad manifest JSON: invalid type: null, expected struct PackDependencies"},
        {MrpackBuilder()
             .index(
                 R"({"formatVersion":1,"name":"P","files":[{"path":"a","downloads":[],"fileSize":-1}],"dependencies":{}})")
             .bytes(),
         "Bad manifest JSON: invalid value"},
        {MrpackBuilder().index("\xEF\xBB\xBF" + kIndex).bytes(), "Bad manifest JSON: "},
        {MrpackBuilder().index(kIndex + " x").bytes(), "Bad manifest JSON: trailing characters"},
        {MrpackBuilder().index(kIndex + std::string(300, ' ')).bytes(), "Failed to read manifest: the index is larger"},
    };
    for (const auto& c : cases) {
        // The first limit bounds the index. The last case is 59 + 300 = 359 bytes, over 256,
        // although the padding is only harmless spaces.
        const auto parsed = parse_mrpack_manifest(archive(c.bytes), ArchiveLimits{256, 1024});
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.error;
            EXPECT_THAT(parsed.error(), StartsWith(c.error));
        }
    }
}

TEST_F(ArchiveTest, TheIndexCopyKeepsEveryByte) {
    // The space after the first comma and the unknown extra field would be lost if the index were
    // parsed and written out again.
    const std::string index = R"({"formatVersion":1, "name":"P","files":[],"dependencies":{},"extra":{"k":[1]}})";
    EXPECT_EQ(read_mrpack_index_bytes(archive(MrpackBuilder().index(index).bytes())).value(), index);
    EXPECT_EQ(read_mrpack_index_bytes(archive(MrpackBuilder().file("a", "b").bytes())).error(), "manifest missing");
    EXPECT_THAT(read_mrpack_index_bytes(archive("junk")).error(), StartsWith("re-open mrpack: "));
}

TEST_F(ArchiveTest, OverridesOfBothFoldersAreWrittenInArchiveOrderWithProgress) {
    const auto bytes = MrpackBuilder()
                           .index(kIndex)
                           .file("overrides/config/a.toml", "a = 1")
                           .directory("overrides/shaderpacks/")
                           .file("Overrides/capital.txt", "no")
                           .file("overrides\\backslash.txt", "no")
                           .file("overrides", "no")
                           .file("client-overrides/options.txt", "first")
                           .file("overrides/options.txt", "last wins")
                           .file("readme.txt", "not an override")
                           .bytes();
    // Three entries qualify: a.toml and the two options.txt. The capitalised folder, the backslash
    // name and the bare name overrides do not match a prefix.
    const auto written = extract(bytes);
    ASSERT_TRUE(written.has_value()) << written.error();
    // The count is of entries written, not of files left: options.txt is written twice, so 3
    // entries leave 2 files.
    EXPECT_EQ(*written, 3u);
    EXPECT_THAT(files_written(), ElementsAre("config/a.toml", "options.txt"));
    EXPECT_EQ(read_file(instance / "options.txt"), "last wins");
    // A directory entry alone creates nothing; folders appear only when a file needs them, as
    // config does.
    EXPECT_FALSE(fs::exists(instance / "shaderpacks"));
    EXPECT_THAT(progress(), ElementsAre(R"({"jobId":"job","phase":"extractingOverrides","current":1,"total":3})",
                                        R"({"jobId":"job","phase":"extractingOverrides","current":2,"total":3})",
                                        R"({"jobId":"job","phase":"extractingOverrides","current":3,"total":3})"));
    // A pack with no overrides is a success with a count of zero, not an error.
    EXPECT_EQ(extract(MrpackBuilder().index(kIndex).bytes()).value(), 0u);
}

TEST_F(ArchiveTest, HostileEntriesAreRefusedAndNothingLandsOutsideTheInstance) {
    // The replacement is as long as the original, so the lengths and offsets in the zip stay true.
    // The explicit 3 is needed because a plain C string would end at the NUL.
    const std::string with_nul = patch_bytes(MrpackBuilder().file("overrides/aXb.txt", "x").bytes(), "aXb",
                                             std::string("a\0b", 3));
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Path errors quote the name after the overrides prefix, while the symbolic link error quotes
    // the full entry name. Windows drive and share forms are expected to be refused with no
    // platform condition.
    const Case cases[] = {
        {MrpackBuilder().file("overrides/../evil.txt", "x").bytes(),
         "Refusing unsafe path component in pack: ../evil.txt"},
        {MrpackBuilder().file("overrides/a/../../evil.txt", "x").bytes(),
         "Refusing unsafe path component in pack: a/../../evil.txt"},
        {MrpackBuilder().file("overrides//etc/evil", "x").bytes(), "Refusing unsafe path component in pack: /etc/evil"},
        {MrpackBuilder().file("overrides/C:\\evil", "x").bytes(), "Refusing absolute path in pack: C:\\evil"},
        {MrpackBuilder().file("overrides/\\\\server\\share\\evil", "x").bytes(),
         "Refusing absolute path in pack: \\\\server\\share\\evil"},
        {MrpackBuilder().file("client-overrides/C:evil", "x").bytes(),
         "Refusing unsafe path component in pack: C:evil"},
        {MrpackBuilder().symlink("overrides/link", "/etc/passwd").bytes(),
         "Refusing symbolic link in pack: overrides/link"},
        {with_nul, ""},  // the reader cuts the name at the NUL: it still lands inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto written = extract(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), c.error);
        }
        // The walk starts one level above the instance, where ../evil.txt would land. It also runs
        // after refused entries, since an error alone does not prove that nothing was written.
        for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
            const auto path = entry.path();
            if (path == temp.path() / "pack.mrpack") continue;
            // The added slash keeps a sibling such as instance2 from passing as a path inside
            // instance.
            EXPECT_TRUE(path == instance || path.string().starts_with(instance.string() + "/")) << path;
            EXPECT_FALSE(entry.is_symlink()) << path;
        }
    }
}

TEST_F(ArchiveTest, AFailedEntryLeavesNoFileAtItsName) {
    // The file exists beforehand, so the test can tell a failed entry that leaves it alone from
    // one that truncates or deletes it.
    write_file(instance / "options.txt", "the user's own");
    const std::string contents(4096, 'o');
    // The stored data is damaged, so its CRC-32 check fails at the end of the entry.
    const auto damaged = patch_bytes(MrpackBuilder().stored("overrides/options.txt", contents).bytes(),
                                     std::string(16, 'o'), std::string(16, 'x'));
    const auto written = extract(damaged);
    ASSERT_FALSE(written.has_value());
    EXPECT_THAT(written.error(), StartsWith("read zip entry overrides/options.txt: "));
    EXPECT_EQ(read_file(instance / "options.txt"), "the user's own");
    // The exact list also rules out a leftover partial file under another name.
    EXPECT_THAT(files_written(), ElementsAre("options.txt"));
}

TEST_F(ArchiveTest, EveryEntryIsOpenedButOnlyOverridesAreRead) {
    const auto encrypted = MrpackBuilder().file("overrides/a.txt", "a").encrypted("secret.bin", "s").bytes();
    // The encrypted entry lies outside the overrides, yet it fails the whole extraction because it
    // cannot be opened.
    EXPECT_THAT(extract(encrypted).error(), StartsWith("Bad zip entry: "));
    const auto damaged_outside = patch_bytes(
        MrpackBuilder().file("overrides/a.txt", "a").stored("notes.txt", std::string(64, 'q')).bytes(),
        std::string(8, 'q'), std::string(8, 'Q'));
    // Damage in notes.txt goes unnoticed because its contents are never read to the checksum; only
    // a.txt is counted.
    EXPECT_EQ(extract(damaged_outside).value(), 1u);
}

TEST_F(ArchiveTest, ABoundOnTheExtractedBytesStopsAZipBomb) {
    const auto bomb = MrpackBuilder().file("overrides/a.bin", std::string(1 << 20, '\0')).bytes();
    // Confirms that the archive really is small: 1,048,576 zero bytes must compress to under
    // 10,000.
    ASSERT_LT(bomb.size(), 10000u);
    // The second limit bounds the unpacked overrides: 256 * 1024 = 262,144 bytes, a quarter of
    // what this entry expands to.
    const auto written = extract(bomb, ArchiveLimits{1024, 256 * 1024});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "read zip entry overrides/a.bin: the overrides come to more than 262144 bytes");
    EXPECT_TRUE(files_written().empty());
}

}  // namespace
}  // namespace tarnwick::modpack
