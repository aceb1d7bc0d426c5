/*
 * Checks which leftover files a sweep deletes: old ones with a matching name that nobody holds
 * locked. The first test plants one entry for each reason to be spared, sweeps, then lifts the
 * lock and the age limit in turn and watches the count. The second shows that a private temporary
 * file protects itself for as long as its object lives.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/private_temp.hpp"
#include "platform/stale_files.hpp"
#include "support.hpp"

using namespace tarnwick;
using tarnwick::testing::make_older;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Age in seconds given to planted files; it has to exceed the default age limit of both sweeps.
constexpr long kHourAgo = 3600;

}  // namespace

TEST(StaleFiles, OnlyOldUnheldFilesOfOurNamingInTheFolderItselfGo) {
    TempDir temp;
    const auto folder = temp.path() / "mods";
    const auto old_tmp = folder / ".a.jar.tmp-0123456789abcdef";
    const auto old_other = folder / ".b.jar.tmp-fedcba9876543210";
    const auto fresh = folder / ".c.jar.tmp-0123456789abcdef";
    const auto lookalike = folder / "d.jar.tmp-0123456789abcdef";
    const auto other_mark = folder / ".d.jar.part-0123456789abcdef";
    const auto plain = folder / "e.jar";
    const auto held = folder / ".f.jar.tmp-0123456789abcdef";
    const auto below = folder / "sub" / ".g.jar.tmp-0123456789abcdef";
    const auto linked = folder / ".h.jar.tmp-0123456789abcdef";
    const auto named_folder = folder / ".i.jar.tmp-0123456789abcdef";
    const auto target = temp.path() / "target.jar";
    for (const auto& path : {old_tmp, old_other, fresh, lookalike, other_mark, plain, held, below, target}) {
        write_file(path, "x");
    }
    fs::create_symlink(target, linked);
    fs::create_directory(named_folder);
    // `fresh` is the one path left out. The others are aged, so whatever spares them is something
    // other than their age.
    for (const auto& path :
         {old_tmp, old_other, lookalike, other_mark, plain, held, below, linked, named_folder, target}) {
        make_older(path, kHourAgo);
    }
    // A reader holds it (a lock through another open file, as another process would).
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A shared lock is enough to keep the file: the sweep must respect readers, not just writers.
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);

    // The two are old_tmp and old_other; `below` survives because the sweep does not go into
    // subfolders.
    EXPECT_EQ(platform::sweep_stale_temporaries(folder), 2u);
    EXPECT_FALSE(fs::exists(old_tmp));
    EXPECT_FALSE(fs::exists(old_other));
    for (const auto& path : {fresh, lookalike, other_mark, plain, held, below, target, named_folder}) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // Asks about the link itself, since exists() would follow it and answer for the target.
    EXPECT_TRUE(fs::is_symlink(linked));
    ::close(holder);
    // Once let go, the held one is stale like the others; a younger age limit takes the fresh one.
    EXPECT_EQ(platform::sweep_stale_temporaries(folder), 1u);
    // A limit of minus 60 seconds puts the cutoff in the future, so a file written a moment ago
    // counts as old whatever the clock's resolution.
    EXPECT_EQ(platform::sweep_stale_temporaries(folder, std::chrono::seconds(-60)), 1u);
    EXPECT_FALSE(fs::exists(fresh));

    // A folder that is a link, or none at all, is left alone.
    const auto link_to_folder = temp.path() / "linked-mods";
    // The link leads to `sub`, where an old file with a matching name lies, so a count of 0 means
    // the link was refused and not that there was nothing to find.
    fs::create_directory_symlink(folder / "sub", link_to_folder);
    EXPECT_EQ(platform::sweep_stale_temporaries(link_to_folder), 0u);
    EXPECT_TRUE(fs::exists(below));
    EXPECT_EQ(platform::sweep_stale_temporaries(temp.path() / "missing"), 0u);
}

TEST(StaleFiles, APrivateTemporaryFileInUseStaysHoweverOld) {
    TempDir temp;
    auto folder = platform::private_temp_folder(temp.path());
    ASSERT_TRUE(folder) << folder.error();
    // Accepts any name, so that the name cannot be what spares the file.
    const auto any_name = [](std::string_view) { return true; };
    {
        auto archive = platform::PrivateTempFile::create(*folder, "pack.mrpack");
        ASSERT_TRUE(archive) << archive.error();
        ASSERT_TRUE(archive->write("zip"));
        ASSERT_TRUE(archive->close());  // written, now only read
        make_older(archive->path(), kHourAgo);
        // Closed for writing and an hour old, the file is still held by `archive`, and that alone
        // keeps it.
        EXPECT_EQ(platform::sweep_stale_files(*folder, any_name), 0u);
        EXPECT_TRUE(fs::exists(archive->path()));
    }
    // What a killed install left: nobody holds it.
    write_file(*folder / "left.mrpack", "zip");
    make_older(*folder / "left.mrpack", kHourAgo);
    // Just one: the archive's own file went with its object, or this sweep would have counted it
    // too.
    EXPECT_EQ(platform::sweep_stale_files(*folder, any_name), 1u);
    EXPECT_TRUE(fs::is_empty(*folder));
}
