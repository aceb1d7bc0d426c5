/*
 * Checks how files are written, named and read, using real entries in a temporary folder. The
 * write tests go from the one-call replacement to a PendingFile, which is created beside its
 * target, receives its bytes, and is then either placed under the target's name or removed when
 * the object dies. The read tests run tables of planted entries and flatten a result into one
 * string, the bytes or "!" plus the error, so that success and failure compare the same way. Tests
 * that touch the disk own a TempDir, so an entry count covers just what that test made.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "platform/files.hpp"
#include "support.hpp"

using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir.path() / "pack.json";
    ASSERT_TRUE(tarnwick::platform::write_file_atomically(path, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(read_file(path), "{\n  \"a\": 1\n}");
    // Replacing by an empty text must leave an empty file, not the old bytes.
    ASSERT_TRUE(tarnwick::platform::write_file_atomically(path, "", true));
    EXPECT_EQ(read_file(path), "");
    // One entry after two writes: a temporary file left behind by either would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // The error must name the path the caller asked for; no temporary name may show up in it.
    auto missing_folder = tarnwick::platform::write_file_atomically(dir.path() / "no" / "f", "x");
    ASSERT_FALSE(missing_folder.has_value());
    EXPECT_EQ(missing_folder.error(), "create " + (dir.path() / "no" / "f").string() + ": No such file or directory");
}

TEST(AtomicFile, AnAbandonedWriteRemovesItsTemporaryFile) {
    TempDir dir;
    const auto path = dir.path() / "f";
    write_file(path, "before");
    // Declared outside the block so that the path outlives the pending file and can be checked
    // after its destructor has run.
    std::filesystem::path temp;
    {
        auto pending = tarnwick::platform::PendingFile::create(path);
        ASSERT_TRUE(pending.has_value());
        temp = pending->temp_path();
        // A rename replaces a file in one step only within one filesystem, so the temporary file
        // has to lie in the target's own folder.
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_TRUE(temp.filename().string().starts_with(".f.tmp-"));
        ASSERT_TRUE(pending->write("half"));
        ASSERT_TRUE(pending->flush(false));
        // Seen here with its bytes written, so the check after the block proves a removal and not
        // a file that was never made.
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(read_file(path), "before");
}

TEST(AtomicFile, NeverReplacePlacesOnlyWhileTheNameIsFree) {
    TempDir dir;
    write_file(dir.path() / "taken.jar", "theirs");
    {
        // Creating succeeds although the name is taken: the clash is reported by place, because
        // another process could still take a free name between the two steps.
        auto pending = tarnwick::platform::PendingFile::create_in_folder(dir.path(), "taken.jar");
        ASSERT_TRUE(pending.has_value());
        ASSERT_TRUE(pending->write("ours"));
        auto placed = pending->place(tarnwick::platform::Placement::never_replace);
        ASSERT_FALSE(placed.has_value());
        EXPECT_EQ(placed.error().kind, tarnwick::platform::PlaceFailure::taken);
    }
    EXPECT_EQ(read_file(dir.path() / "taken.jar"), "theirs");
    {
        auto pending = tarnwick::platform::PendingFile::create_in_folder(dir.path(), "free.jar");
        ASSERT_TRUE(pending.has_value());
        ASSERT_TRUE(pending->write("ours"));
        ASSERT_TRUE(pending->place(tarnwick::platform::Placement::never_replace));
    }
    EXPECT_EQ(read_file(dir.path() / "free.jar"), "ours");
    // Two entries, taken.jar and free.jar: the refused file took its temporary one with it, and
    // the placed one left no second name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    // A folder reached through a link is refused here (it is followed by `create`).
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "link");
    // The link leads back to the same folder, so both calls aim at a place that exists and only
    // the way there differs. The second call's pending file dies at the end of its statement,
    // without placing `x`.
    EXPECT_FALSE(tarnwick::platform::PendingFile::create_in_folder(dir.path() / "link", "x").has_value());
    EXPECT_TRUE(tarnwick::platform::PendingFile::create(dir.path() / "link" / "x").has_value());
}

TEST(AtomicFile, TemporaryNamesAreRecognised) {
    using tarnwick::platform::is_launcher_temporary_name;
    using tarnwick::platform::temporary_name_for;
    // 300 characters exceed the 255 bytes that common Linux filesystems allow for a name, so the
    // result must be shortened and still be recognised. The last name ends like a temporary one
    // but lacks the leading dot, so it is refused while the name made from it passes.
    for (const std::string& name :
         std::vector<std::string>{"f", "client.jar", std::string(300, 'n'), ".hidden", "a.tmp-0123456789abcdef"}) {
        const auto temporary = temporary_name_for(name);
        EXPECT_TRUE(is_launcher_temporary_name(temporary)) << temporary;
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_FALSE(is_launcher_temporary_name(name)) << name;
    }
    // Near misses of the accepted form, which is a dot, a name, `.tmp-` and sixteen lower-case hex
    // digits with nothing after them.
    const std::vector<std::string> others = {
        "",
        ".tmp-0123456789abcdef",           // no name before the mark
        ".f.tmp-0123456789abcde",          // 15 digits
        ".f.tmp-0123456789ABCDEF",         // upper case is never written
        ".f.tmp-0123456789abcdeg",
        "f.tmp-0123456789abcdef",          // not hidden
        ".f.part-0123456789abcdef",
        ".f.tmp-0123456789abcdef.jar",
    };
    for (const auto& name : others) EXPECT_FALSE(is_launcher_temporary_name(name)) << name;
}

TEST(RecordFile, ReadsOnlyARegularFileReachedWithoutLinks) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "a" / "b");
    write_file(dir.path() / "a" / "b" / "index.json", "{}");
    // Nine bytes sit on the edge: limit 9 reads the file and limit 8 refuses it, so the limit
    // itself is still allowed.
    write_file(dir.path() / "big", std::string(9, 'x'));
    std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "linked");
    std::filesystem::create_symlink(dir.path() / "big", dir.path() / "final-link");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* inside;
        std::size_t limit;
        std::string expected;  // the bytes, or the error with "!" in front
    };
    // The two links fail differently: one met on the way is named in the error, one in last place
    // is just not a regular file. An empty path means the folder itself, refused like `a/b`.
    const Case cases[] = {
        {"a/b/index.json", 16, "{}"},
        {"big", 9, std::string(9, 'x')},
        {"big", 8, "!larger than 8 bytes"},
        {"linked/b/index.json", 16, "!linked is a link and is not followed"},
        {"final-link", 16, "!not a regular file"},
        {"fifo", 16, "!not a regular file"},
        {"a/b", 16, "!not a regular file"},
        {"", 16, "!not a regular file"},
        {"missing", 16, "!No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        auto read = tarnwick::platform::read_record_file(dir.path(), c.inside, c.limit);
        EXPECT_EQ(read ? *read : "!" + read.error(), c.expected);
    }
}

TEST(RegularFile, ReadsAndDigestsOnlyARegularFileAndNeverBlocks) {
    // Whatever may have been planted where the launcher keeps a file of its own answers at once:
    // a FIFO would block an ordinary open until a writer comes, a link to /dev/zero never ends.
    TempDir dir;
    const std::string big(300000, 'q');
    write_file(dir.path() / "big", big);
    // Nothing creates `folder` beforehand, so this counts on write_file to make missing parents.
    write_file(dir.path() / "folder" / "small", "abc");
    write_file(dir.path() / "empty", "");
    std::filesystem::create_directory_symlink(dir.path() / "folder", dir.path() / "linked-folder");
    std::filesystem::create_symlink(dir.path() / "big", dir.path() / "final-link");
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::size_t limit;
        std::string expected;  // the bytes, or the error with "!" in front
        bool missing = false;
    };
    // Unlike in read_record_file, a link among the folders is followed; only the last name must
    // itself be a regular file. `empty` passes with limit 0, as a file may be exactly as long as
    // its limit.
    const Case cases[] = {
        {"big", big.size(), big},
        {"big", big.size() - 1, "!larger than 299999 bytes"},
        {"empty", 0, ""},
        {"folder/small", 3, "abc"},
        {"folder/small", 2, "!larger than 2 bytes"},
        {"linked-folder/small", 16, "abc"},  // folders on the way are reached as named
        {"final-link", big.size(), "!not a regular file"},
        {"zero", 16, "!not a regular file"},
        {"fifo", 16, "!not a regular file"},
        {"folder", 16, "!not a regular file"},
        {"missing", 16, "!No such file or directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        // The lambda holds copies, so a read still blocked after ten seconds does not lean on this
        // loop's variables.
        auto read = tarnwick::testing::finishes_within(std::chrono::seconds(10), [path, limit = c.limit] {
            return tarnwick::platform::read_regular_file(path, limit);
        });
        ASSERT_TRUE(read.has_value()) << "the read blocked";
        // Two layers: the outer one is empty when time ran out, the inner one holds the bytes or
        // the error.
        EXPECT_EQ(*read ? **read : "!" + read->error(), c.expected);

        auto opened = tarnwick::platform::open_regular_file(path);
        // Opening takes no limit, so a file that is merely too large must open; the other errors
        // must match those of the read.
        EXPECT_EQ(opened ? std::string("opened") : "!" + opened.error().text,
                  c.expected.starts_with("!") && !c.expected.starts_with("!larger") ? c.expected : "opened");
        // The flag tells an absent file from one that is there but unusable, without comparing
        // error texts.
        EXPECT_EQ(!opened && opened.error().missing, c.missing);

        auto digest = tarnwick::testing::finishes_within(std::chrono::seconds(10), [path] {
            return tarnwick::platform::file_digest_hex(tarnwick::DigestAlgorithm::sha1, path);
        });
        ASSERT_TRUE(digest.has_value()) << "the digest blocked";
        const auto digest_text = *digest ? **digest : "!" + digest->error();
        // The digest takes no limit either: `big` with limit 299999 is still digested whole.
        if (c.expected.starts_with("!larger") || !c.expected.starts_with("!")) {
            EXPECT_EQ(digest_text, tarnwick::sha1_hex(read_file(path)));
        } else {
            EXPECT_EQ(digest_text, c.expected);
        }
    }
    EXPECT_EQ(tarnwick::platform::file_digest_hex(tarnwick::DigestAlgorithm::sha512, dir.path() / "big").value(),
              tarnwick::sha512_hex(big));
}
