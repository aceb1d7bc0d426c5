/*
 * Builds small zip archives in a temporary folder, runs the native library extraction on them and
 * checks the resulting files and error texts. `is_native_library_entry` is tested on names alone;
 * the other tests go through `extract_natives_from_jar` for one jar or `run_extract_natives_task`
 * for a list. Archives come from `make_zip`, and two tests then patch bytes of the result to get
 * an entry that is damaged or lies about its size. Each fixture test gets its own `natives`
 * folder, created before its body runs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fakes/fake_game_service.hpp"
#include "game/natives.hpp"
#include "support.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipEntry;

// Folders are listed as well as files, which the counts below depend on: seen from the parent, a
// `natives` folder with five libraries gives six names. It also makes a leftover temporary file or
// an unexpected subfolder show up in the comparisons.
std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

struct NativesTest : ::testing::Test {
    testing::TempDir temp;
    // Built from `temp`, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path natives = temp.path() / "cache" / "versions" / "1.8.9" / "natives";
    void SetUp() override { fs::create_directories(natives); }

    fs::path jar(const std::string& name, const std::vector<ZipEntry>& entries) {
        const auto path = temp.path() / name;
        testing::write_file(path, make_zip(entries));
        return path;
    }
};

TEST(NativeEntries, WhichEntriesAreNativeLibraries) {
    // The extension is compared without regard to case but must end the name, so `libfoo.so.1`
    // fails. A trailing slash or backslash marks a folder, and a bare `so` has no dot and does not
    // count.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"liblwjgl64.so", true},
        {"windows/x64/LWJGL.DLL", true},
        {"libx.dylib", true},
        {"libx.JNILIB", true},
        {"meta-inf/x.dll", true},  // the folder test is case-sensitive
        {"META-INF/x.dll", false},
        {"libfoo.so.1", false},
        {"x.dll/", false},
        {"x.dll\\", false},
        {"org/lwjgl/Sys.class", false},
        {"so", false},
        {"", false},
    };
    for (const auto& [name, native] : cases) EXPECT_EQ(is_native_library_entry(name), native) << name;
}

TEST_F(NativesTest, WritesNativeFilesFlatAndSkipsTheRest) {
    // Eleven entries go in and five files come out. Folder parts are dropped and the case of the
    // file name is kept, so `windows/x64/LWJGL.DLL` becomes `LWJGL.DLL`.
    const auto a = jar("a.jar", {{"META-INF/", "", true},
                                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                 {"META-INF/signed.so", "excluded"},
                                 {"meta-inf/lower.so", "lower"},
                                 {"windows/x64/LWJGL.DLL", "dll"},
                                 {"libfoo.so", "so"},
                                 {"libfoo.so.1", "versioned"},
                                 {"mac/libx.dylib", "dylib"},
                                 {"mac/liby.jnilib", "jnilib"},
                                 {"folder.dll/", "", true},
                                 {"org/lwjgl/Sys.class", "class"}});
    ASSERT_TRUE(run_extract_natives_task({a}, natives));
    EXPECT_EQ(files_in(natives),
              (std::set<std::string>{"lower.so", "LWJGL.DLL", "libfoo.so", "libx.dylib", "liby.jnilib"}));
    EXPECT_EQ(testing::read_file(natives / "LWJGL.DLL"), "dll");
}

TEST_F(NativesTest, EntriesThatTryToLeaveTheFolderLandInsideIt) {
    // Only the part after the last slash or backslash is kept. Backslashes have to be split
    // explicitly, because on Linux `std::filesystem` treats them as ordinary characters. In
    // `C:\Windows\escape4.dll` the drive sits in the dropped part, so the entry is accepted.
    const auto evil = jar("evil.jar", {{"../../escape1.so", "1"},
                                       {"/tmp/escape2.so", "2"},
                                       {"..\\..\\escape3.dll", "3"},
                                       {"C:\\Windows\\escape4.dll", "4"},
                                       {"a/../../../escape5.so", "5"}});
    ASSERT_TRUE(extract_natives_from_jar(evil, natives));
    EXPECT_EQ(files_in(natives),
              (std::set<std::string>{"escape1.so", "escape2.so", "escape3.dll", "escape4.dll", "escape5.so"}));
    // Nothing beside the natives folder or above it.
    EXPECT_EQ(files_in(natives.parent_path()).size(), 6u);
    EXPECT_FALSE(fs::exists(temp.path() / "escape1.so"));
    EXPECT_FALSE(fs::exists(temp.path() / "cache" / "escape1.so"));
}

TEST_F(NativesTest, ANameThatStartsWithADriveIsRefusedAndNothingIsWritten) {
    // Joined to a Windows folder, "C:x.dll" would replace the folder rather than land in it.
    for (const std::string name : {"C:x.dll", "lib/z:libz.so", "windows\\d:lwjgl.dll"}) {
        const auto path = jar("drive.jar", {{name, "x"}});
        // Here the drive prefix is still there once the folders are dropped: `lib/z:libz.so`
        // leaves `z:libz.so`. The error quotes the full entry name, not the shortened one.
        auto extracted = extract_natives_from_jar(path, natives);
        ASSERT_FALSE(extracted) << name;
        EXPECT_EQ(extracted.error(), "bad native name " + name);
        EXPECT_TRUE(files_in(natives).empty()) << name;
    }
}

TEST_F(NativesTest, LaterEntriesAndJarsWinAndOldFilesStay) {
    testing::write_file(natives / "stale.so", "from an earlier launch");
    testing::write_file(natives / "libz.so", "old");
    const auto first = jar("first.jar", {{"x/libz.so", "first"}, {"y/libz.so", "second"}});
    const auto second = jar("second.jar", {{"libz.so", "third"}});
    ASSERT_TRUE(run_extract_natives_task({first}, natives));
    EXPECT_EQ(testing::read_file(natives / "libz.so"), "second");
    // The first jar is extracted again in this run, which puts `second` back before the second jar
    // overwrites it with `third`. The order of the list therefore decides the result.
    ASSERT_TRUE(run_extract_natives_task({first, second}, natives));
    EXPECT_EQ(testing::read_file(natives / "libz.so"), "third");
    EXPECT_EQ(testing::read_file(natives / "stale.so"), "from an earlier launch");
    // No temporary file is left behind.
    EXPECT_EQ(files_in(natives), (std::set<std::string>{"libz.so", "stale.so"}));
}

TEST_F(NativesTest, LargeEntryIsCopiedWhole) {
    // 3 MiB plus 17 is 3,145,745 bytes. The odd count means that a copy in even-sized pieces ends
    // with a short one, which must not be lost or padded.
    const auto big = testing::fake_bytes(3 * 1024 * 1024 + 17, 9);
    const auto path = jar("big.jar", {{"libbig.so", big}});
    ASSERT_TRUE(extract_natives_from_jar(path, natives));
    EXPECT_EQ(testing::read_file(natives / "libbig.so"), big);
}

TEST_F(NativesTest, FailureTexts) {
    const auto missing = temp.path() / "missing.jar";
    auto opened = extract_natives_from_jar(missing, natives);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "open native " + missing.string() + ": No such file or directory");

    const auto not_zip = temp.path() / "not-a-zip.jar";
    testing::write_file(not_zip, "plain text, no archive");
    const auto good = jar("good.jar", {{"libgood.so", "good"}});
    auto zipped = run_extract_natives_task({not_zip, good}, natives);
    ASSERT_FALSE(zipped);
    EXPECT_EQ(zipped.error(), "zip native " + not_zip.string() + ": Not a zip archive");
    // The first error ends the task: the second jar is not visited.
    EXPECT_FALSE(fs::exists(natives / "libgood.so"));

    // A destination that cannot be replaced.
    fs::create_directories(natives / "libdir.so" / "inside");
    // A file cannot replace a folder that has something in it, so the final step of the write
    // fails. Just the start of the message is compared, and the listing afterwards shows that no
    // temporary file stayed behind.
    auto written = extract_natives_from_jar(jar("dir.jar", {{"libdir.so", "x"}}), natives);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("write native " + (natives / "libdir.so").string() + ": "))
        << written.error();
    EXPECT_EQ(files_in(natives), (std::set<std::string>{"libdir.so", "libdir.so/inside"}));
}

// The compressed data of the first entry starts after its 30-byte local header and its name.
std::string damaged(std::string archive, std::size_t name_length) {
    // Inverts 20 bytes, starting four bytes into the data. For the nine letters of `libbad.so` the
    // data starts at 39 and bytes 43 to 62 change. This holds only for an archive whose first
    // local header has no extra field and whose data is at least 24 bytes long.
    for (std::size_t i = 30 + name_length + 4; i < 30 + name_length + 24; ++i)
        archive[i] = static_cast<char>(~archive[i]);
    return archive;
}

TEST_F(NativesTest, DamagedEntryFailsAndLeavesNoFile) {
    const auto path = temp.path() / "damaged.jar";
    // The headers and the central directory stay intact, so the archive opens and the entry is
    // found. The failure then comes while its data is read, after the copy has begun.
    testing::write_file(path,
                        damaged(make_zip({{"libbad.so", std::string(200000, 'a') + testing::fake_bytes(5000)}}), 9));
    auto extracted = extract_natives_from_jar(path, natives);
    ASSERT_FALSE(extracted);
    EXPECT_TRUE(extracted.error().starts_with("read native libbad.so: ")) << extracted.error();
    EXPECT_TRUE(files_in(natives).empty());
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Writes the lowest byte first, as zip headers require: 0xFFFFFFF0 is stored as F0 FF FF FF.
    // The four bytes at `at` must already exist.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST_F(NativesTest, DeclaredSizeIsNotTrustedForMemory) {
    // An entry that claims to unpack to almost 4 GiB but holds a few bytes.
    auto archive = make_zip({{"libliar.so", "tiny"}});
    // Both copies of the size are changed so that they agree with each other and only the unpacked
    // data, four bytes, contradicts them. The value stays below 0xFFFFFFFF, which in a zip would
    // point to a ZIP64 field instead.
    put_u32(archive, 22, 0xFFFFFFF0u);  // local header: uncompressed size
    const auto central = archive.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    put_u32(archive, central + 24, 0xFFFFFFF0u);  // central directory: uncompressed size
    const auto path = temp.path() / "liar.jar";
    testing::write_file(path, archive);
    auto extracted = extract_natives_from_jar(path, natives);
    // The copy goes in pieces whatever the entry claims; the reader notices the lie and no
    // partial file is left.
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(), "read native libliar.so: Zip archive inconsistent");
    EXPECT_TRUE(files_in(natives).empty());
}

}  // namespace
}  // namespace tarnwick::game
