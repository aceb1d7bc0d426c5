/*
 * Runs net::download_to_file against a local FakeServer and a temporary folder, and checks the
 * result together with what is left on disk and how often the server was asked. The tests cover
 * the stages of a download: keeping an acceptable file, making the folder, requesting, checking
 * the status, receiving a bounded body, comparing the digest and putting the file in place. Hit
 * counts tell a kept file from a fetched one, and folder listings show leftovers. The fixture
 * gives each test its own server and folder, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/digest.hpp"
#include "fakes/fake_server.hpp"
#include "net/download.hpp"
#include "support.hpp"

using namespace std::chrono_literals;
using tarnwick::testing::fake_bytes;
using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;
namespace net = tarnwick::net;

namespace {

// Answers each lookup with no value, so the client built here does not depend on the variables of
// the machine that runs the tests.
std::optional<std::string> empty_environment(std::string_view) { return std::nullopt; }

std::string upper(std::string text) {
    // The cast to unsigned char is needed because std::toupper has undefined behaviour for
    // negative values other than EOF, and char may be signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Everything in a folder, so a test can see that no temporary file was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory_iterator gives its entries in no fixed order, so the names are sorted before
    // tests compare them with a list.
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadTest : public ::testing::Test {
protected:
    // The deadline is a parameter because the stall and stop tests depend on it: one needs it to
    // expire during the test, the other needs it to stay out of the way.
    net::HttpClient client(std::chrono::milliseconds deadline = 10s) {
        auto built = net::build_http_client(tarnwick::Settings{}, deadline, empty_environment);
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns a client.
        EXPECT_TRUE(built.has_value());
        return std::move(*built);
    }

    FakeServer server;
    TempDir dir;
    // Must stay declared before body_sha1, which is computed from it: members are initialized in
    // the order of their declaration. Several size cases also count on its 200,000 bytes.
    const std::string body = fake_bytes(200000);
    const std::string body_sha1 = tarnwick::sha1_hex(body);
};

}  // namespace

TEST_F(DownloadTest, FetchesIntoNewFoldersAndVerifies) {
    server.route("GET", "/lib.jar", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "a" / "b" / "lib.jar";
    // Neither "a" nor "b" exists yet. The digest is passed in upper case to show that letter case
    // does not matter in the comparison.
    ASSERT_TRUE(net::download_to_file(http, server.url("/lib.jar"), destination, upper(body_sha1)));
    EXPECT_EQ(read_file(destination), body);
    EXPECT_EQ(names_in(destination.parent_path()), std::vector<std::string>{"lib.jar"});

    // Created like any other file: the umask decides, not a private temporary mode.
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, for example, the file has to end up as 0644. A temporary file made with
    // mode 0600 and moved into place unchanged would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(DownloadTest, KeepsAPresentFileWithoutFetching) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    // Present and no digest expected: kept whatever it is, even empty or a folder.
    write_file(dir.path() / "empty", "");
    fs::create_directories(dir.path() / "folder");
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), dir.path() / "empty", std::nullopt));
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), dir.path() / "folder", std::nullopt));
    EXPECT_EQ(read_file(dir.path() / "empty"), "");
    // Present with a matching digest, in either case.
    write_file(dir.path() / "good", body);
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), dir.path() / "good", body_sha1));
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), dir.path() / "good", upper(body_sha1)));
    // Covers the four calls above together: one request from any of them would raise the count.
    EXPECT_EQ(server.hits("/f"), 0u);
}

TEST_F(DownloadTest, AFetchSweepsWhatAKilledDownloadLeftInItsFolder) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    // This leftover belongs to lib.jar, the file fetched below, and is made an hour old. The one
    // for other.jar differs in both name and age, and has to survive because another download
    // could still be writing it.
    const auto killed = dir.path() / "objects" / ".lib.jar.tmp-0123456789abcdef";
    const auto live = dir.path() / "objects" / ".other.jar.tmp-0123456789abcdef";
    const auto present = dir.path() / "present" / "kept.jar";
    const auto killed_beside_present = present.parent_path() / ".kept.jar.tmp-0123456789abcdef";
    for (const auto& path : {killed, live, present, killed_beside_present}) write_file(path, "half");
    tarnwick::testing::make_older(killed, 3600);
    tarnwick::testing::make_older(killed_beside_present, 3600);
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), dir.path() / "objects" / "lib.jar", body_sha1));
    // The listing proves two things at once: the old leftover of lib.jar is gone, and the fetch
    // left no temporary file of its own.
    EXPECT_EQ(names_in(dir.path() / "objects"),
              (std::vector<std::string>{".other.jar.tmp-0123456789abcdef", "lib.jar"}));
    // A file already present is kept without listing its folder: a warm check stays cheap.
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), present, std::nullopt));
    EXPECT_TRUE(fs::exists(killed_beside_present));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(DownloadTest, ReplacesAFileWhoseDigestDiffers) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "stale.jar";
    write_file(destination, "old and wrong");
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), destination, body_sha1));
    EXPECT_EQ(read_file(destination), body);
    // The one request shows that the old file was checked and rejected, not kept because it was
    // present.
    EXPECT_EQ(server.hits("/f"), 1u);
}

// A file of another size than the declared one is fetched again without being read: hashing the
// 8 GiB a sparse file claims would take many seconds and could never match.
TEST_F(DownloadTest, AFileOfAnotherSizeThanDeclaredIsReplacedUnread) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "sparse.jar";
    write_file(destination, "");
    // Extends the empty file to 8,589,934,592 bytes without writing data, against a declared size
    // of 200,000.
    ASSERT_EQ(::truncate(destination.c_str(), std::int64_t{8} << 30), 0);
    // The watch starts after the test's own writes, so an opening it reports comes from the
    // download.
    tarnwick::testing::ReadWatch watch(destination);
    ASSERT_TRUE(watch.watching());

    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), destination, body_sha1, body.size()));
    // Asked before read_file below, which opens the file itself.
    EXPECT_FALSE(watch.was_opened()) << "the planted file was read";
    EXPECT_EQ(read_file(destination), body);
    EXPECT_EQ(server.hits("/f"), 1u);

    // Of the declared size, the digest decides as before.
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), destination, body_sha1, body.size()));
    EXPECT_EQ(server.hits("/f"), 1u);
    // Same length but other content: the size check passes, the digest then differs, and the
    // second request follows.
    write_file(destination, std::string(body.size(), 'x'));
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), destination, body_sha1, body.size()));
    EXPECT_EQ(server.hits("/f"), 2u);
}

// The cache keeps what the download would take, by the same rule: a file with the expected
// digest whose size is within the download's bound (the declared size and its margin, else the
// limit for none). A declared size a little off, or 0, so costs no fetch at every run, and a file
// past the bound is fetched again without being read, its download refused as any such body is.
TEST_F(DownloadTest, TheCacheKeepsWhatTheDownloadWouldTakeAndNothingElse) {
    server.route("GET", "/f", FakeReply::text(body));  // 200,000 bytes
    auto http = client();
    struct Case {
        std::string name;
        std::optional<std::uint64_t> declared;
        std::uint64_t undeclared_limit;
        std::string error;  // empty: kept without a request
    };
    // The last two cases sit on both sides of the limit: 200,000 bytes are within a limit of
    // 200,000 and past one of 199,999. A declared size of 0 is a real declaration, unlike nullopt,
    // so the margin applies to it and the file is kept.
    const std::vector<Case> cases = {
        {"the declared size", body.size(), net::kUndeclaredSizeLimit, ""},
        {"a declared size a little larger", body.size() + 10, net::kUndeclaredSizeLimit, ""},
        {"a declared size a little smaller", body.size() - 10, net::kUndeclaredSizeLimit, ""},
        {"a declared size of 0", 0, net::kUndeclaredSizeLimit, ""},
        {"no declared size, within the limit", std::nullopt, body.size(), ""},
        {"no declared size, past the limit", std::nullopt, body.size() - 1,
         "download body " + server.url("/f") +
             ": the body declares no size and is larger than the 199999 bytes accepted without one"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case keeps one case's file from deciding the next.
        const auto destination = dir.path() / std::to_string(n++) / "lib.jar";
        write_file(destination, body);
        tarnwick::testing::ReadWatch watch(destination);
        ASSERT_TRUE(watch.watching());
        // The server's count runs on through all cases, so each one compares with the count at its
        // own start.
        const auto hits_before = server.hits("/f");
        net::DownloadControl control;
        control.undeclared_limit = c.undeclared_limit;

        auto result = net::download_to_file(http, server.url("/f"), destination, body_sha1, c.declared, control);
        // Stored now because read_file at the end of the loop opens the file too and would hide
        // the answer.
        const bool opened = watch.was_opened();
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(server.hits("/f"), hits_before) << "a file the download would take was fetched again";
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
            EXPECT_FALSE(opened) << "a file past the bound was read";
            EXPECT_EQ(server.hits("/f"), hits_before + 1);
        }
        // Holds for both outcomes: a refused download leaves the file at its path as it was.
        EXPECT_EQ(read_file(destination), body);
    }
}

TEST_F(DownloadTest, APlantedFileWhereACheckedFileBelongsIsReplacedAtOnce) {
    // A FIFO would block the digest's open until a writer comes; a link to /dev/zero never ends.
    server.route("GET", "/f", FakeReply::text(body));
    const auto destination = dir.path() / "planted.jar";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        // Clears what the first pass put there, since mkfifo and create_symlink both fail on an
        // existing path.
        fs::remove(destination);
        if (fifo) {
            ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", destination);
        }
        // Run under a time limit so that a blocked open or an endless read fails the test instead
        // of hanging the whole run.
        auto fetched = tarnwick::testing::finishes_within(std::chrono::seconds(20), [&] {
            auto http = client();
            return net::download_to_file(http, server.url("/f"), destination, body_sha1);
        });
        // There are two layers: the outer value says that the call finished in time, the inner one
        // that the download succeeded.
        ASSERT_TRUE(fetched.has_value()) << "the cache check blocked";
        EXPECT_TRUE(fetched->has_value()) << fetched->error();
        // symlink_status does not follow links, so a link left at the path would show as a link
        // and not as its target.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
        EXPECT_EQ(read_file(destination), body);
    }
}

TEST_F(DownloadTest, ADigestMismatchLeavesThePreviousFileAndNoTemporaryFile) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "x.jar";
    write_file(destination, "previous");
    const std::string expected = "0000000000000000000000000000000000000000";
    auto result = net::download_to_file(http, server.url("/f"), destination, expected);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "sha1 mismatch for " + destination.string() + ": expected " + expected + " got " + body_sha1);
    // The digest is compared before the file at the path is touched, so the old content survives a
    // bad body.
    EXPECT_EQ(read_file(destination), "previous");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.jar"});

    // Into an empty folder: nothing at all is left.
    auto fresh = net::download_to_file(http, server.url("/f"), dir.path() / "new" / "y.jar", expected);
    ASSERT_FALSE(fresh.has_value());
    // The folder itself stays, as it was made for the download; only its content has to be empty.
    EXPECT_TRUE(names_in(dir.path() / "new").empty());
}

TEST_F(DownloadTest, MalformedExpectedDigestsNeverMatch) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "f";
    write_file(destination, body);
    // Besides the blank one, these are 39 digits, 41 digits and 40 digits after a space. None is
    // trimmed, padded or taken as "no digest expected", which only nullopt means.
    for (const std::string& expected : {std::string(), body_sha1.substr(0, 39), body_sha1 + "0", " " + body_sha1}) {
        auto result = net::download_to_file(http, server.url("/f"), destination, expected);
        ASSERT_FALSE(result.has_value()) << expected;
        EXPECT_EQ(result.error(),
                  "sha1 mismatch for " + destination.string() + ": expected " + expected + " got " + body_sha1);
    }
    // The file already holds the right bytes, yet each of the four calls fetches again, because
    // the digest it is checked against can match nothing.
    EXPECT_EQ(server.hits("/f"), 4u);
    EXPECT_EQ(read_file(destination), body);
}

TEST_F(DownloadTest, FailureTextsNameTheUrlAsPassedAndTheClientsText) {
    server.route("GET", "/missing", FakeReply::text("no", 404));
    server.route("GET", "/moved", FakeReply::redirect("/missing"));
    // Only a success is a download: a final answer of another kind never becomes the file.
    server.route("GET", "/unchanged", FakeReply::text("stale", 304));
    server.route("GET", "/nowhere", FakeReply::text("a page about a move", 302));
    FakeReply cut = FakeReply::text(body);
    cut.cut_after = 5000;
    server.route("GET", "/cut", cut);
    FakeReply stalled = FakeReply::text(body);
    stalled.stall_after = 100;
    stalled.stall_body = 3s;
    server.route("GET", "/stall", stalled);
    // The deadline of 400 ms has to be shorter than the 3 s stall, or the /stall case would wait
    // it out and succeed.
    auto http = client(400ms);

    struct Case {
        std::string path;
        std::string text;
    };
    // The prefix tells the stage: "download http" for a final status that is no success, "download
    // body" for a transfer that broke after the answer began. For /moved the two addresses differ:
    // the first is the one passed in, the one in brackets is where the redirect ended.
    const std::vector<Case> cases = {
        {"/missing", "download http " + server.url("/missing") +
                         ": HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")"},
        {"/moved", "download http " + server.url("/moved") + ": HTTP status client error (404 Not Found) for url (" +
                       server.url("/missing") + ")"},
        {"/unchanged", "download http " + server.url("/unchanged") +
                           ": HTTP status is not a success (304 Not Modified) for url (" + server.url("/unchanged") +
                           ")"},
        {"/nowhere", "download http " + server.url("/nowhere") +
                         ": HTTP status is not a success (302 Found) for url (" + server.url("/nowhere") + ")"},
        {"/cut", "download body " + server.url("/cut") + ": request or response body error"},
        {"/stall", "download body " + server.url("/stall") + ": request or response body error"},
    };
    for (const auto& c : cases) {
        const auto destination = dir.path() / "sub" / "file.bin";
        auto result = net::download_to_file(http, server.url(c.path), destination, std::nullopt);
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error(), c.text);
        // The folder was made before the request and stays; nothing is in it.
        EXPECT_TRUE(fs::is_directory(destination.parent_path()));
        EXPECT_TRUE(names_in(destination.parent_path()).empty()) << c.path;
    }
}

TEST_F(DownloadTest, RequestFailuresAndFolderFailures) {
    auto http = client();
    std::string closed_url;
    {
        // The server is destroyed at the end of this block, which leaves an address where nothing
        // listens, so the connection is refused.
        FakeServer gone;
        closed_url = gone.url("/x");
    }
    auto refused = net::download_to_file(http, closed_url, dir.path() / "f", std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "download " + closed_url + ": error sending request for url (" + closed_url + ")");

    auto bad_scheme = net::download_to_file(http, "ftp://127.0.0.1/x", dir.path() / "f", std::nullopt);
    ASSERT_FALSE(bad_scheme.has_value());
    EXPECT_EQ(bad_scheme.error(), "download ftp://127.0.0.1/x: builder error for url (ftp://127.0.0.1/x)");

    // A path cannot continue below a regular file, so making "plain/sub" fails with "Not a
    // directory".
    write_file(dir.path() / "plain", "a file where a folder should be");
    auto mkdir = net::download_to_file(http, server.url("/x"), dir.path() / "plain" / "sub" / "f", std::nullopt);
    ASSERT_FALSE(mkdir.has_value());
    EXPECT_EQ(mkdir.error(), "mkdir " + (dir.path() / "plain" / "sub").string() + ": Not a directory");
    // The folder is made before anything is sent, so its failure costs no request. The two calls
    // before it never addressed this server.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadTest, CannotCreateInAReadOnlyFolder) {
    // Permission bits do not hold root back, so the create would succeed and the test would fail
    // for no good reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto folder = dir.path() / "ro";
    fs::create_directories(folder);
    // Without the write bit, entries can be looked up but not created, so the failure comes at the
    // create step.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = net::download_to_file(http, server.url("/f"), folder / "f", std::nullopt);
    // Put back before the assertions: a failed ASSERT leaves the test at once, and the temporary
    // folder could then not be cleaned up normally.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(result.has_value());
    // The text names the file the caller asked for, not a temporary name.
    EXPECT_EQ(result.error(), "create " + (folder / "f").string() + ": Permission denied");
}

TEST_F(DownloadTest, AnEmptyBodyMakesAnEmptyFile) {
    server.route("GET", "/empty", FakeReply::text(""));
    auto http = client();
    // A body of no bytes still goes through the digest check and still has to produce a file.
    ASSERT_TRUE(net::download_to_file(http, server.url("/empty"), dir.path() / "e", tarnwick::sha1_hex("")));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "e"));
    EXPECT_EQ(read_file(dir.path() / "e"), "");
}

TEST_F(DownloadTest, ConcurrentDownloadsOfOneTargetBothLeaveAWholeFile) {
    const std::string large = fake_bytes(8 << 20, 7);
    FakeReply slow = FakeReply::text(large);
    // Both transfers are under way at once: each pauses midway.
    slow.stall_after = 1 << 20;
    // The pause comes after 1 MiB of 8 MiB and lasts 200 ms, which gives the two transfers time to
    // overlap.
    slow.stall_body = 200ms;
    server.route("GET", "/big", slow);
    const auto destination = dir.path() / "v" / "client.jar";
    const auto digest = tarnwick::sha1_hex(large);
    // Each thread writes its own element, so no lock is needed. The array is declared outside the
    // block because it is read after the threads end.
    tarnwick::Result<void> results[2];
    {
        // A std::jthread joins in its destructor, so the closing brace of this block waits for
        // both downloads before the results are read.
        std::jthread first([&] {
            auto http = client();
            results[0] = net::download_to_file(http, server.url("/big"), destination, digest);
        });
        std::jthread second([&] {
            auto http = client();
            results[1] = net::download_to_file(http, server.url("/big"), destination, digest);
        });
    }
    ASSERT_TRUE(results[0].has_value()) << results[0].error();
    ASSERT_TRUE(results[1].has_value()) << results[1].error();
    EXPECT_EQ(read_file(destination), large);
    // With a shared temporary name the two transfers could mix their bytes or remove each other's
    // file; this and the content check above would show it.
    EXPECT_EQ(names_in(destination.parent_path()), std::vector<std::string>{"client.jar"});
}

TEST_F(DownloadTest, AReaderOfTheOldFileKeepsItsBytes) {
    // A running game holds its jar open while a later launch replaces it.
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "game.jar";
    write_file(destination, "old jar contents");
    // Opened before the download and read only after it, so the bytes come from whatever the open
    // handle still refers to.
    std::ifstream open_jar(destination, std::ios::binary);
    ASSERT_TRUE(net::download_to_file(http, server.url("/f"), destination, body_sha1));
    std::string seen((std::istreambuf_iterator<char>(open_jar)), std::istreambuf_iterator<char>());
    // This holds only if the new file takes the place of the old one. Writing over the old file in
    // place would show the new body, or a part of it, through the open handle.
    EXPECT_EQ(seen, "old jar contents");
    EXPECT_EQ(read_file(destination), body);
}

TEST_F(DownloadTest, AFolderInTheWayOfAnExpectedDigestFailsAtCreate) {
    server.route("GET", "/f", FakeReply::text(body));
    auto http = client();
    const auto destination = dir.path() / "in-the-way";
    // Writing the child turns the destination into a folder that is not empty.
    write_file(destination / "child", "x");
    // With a digest expected, a folder does not count as a present file; with nullopt the same
    // call would keep it and succeed.
    auto result = net::download_to_file(http, server.url("/f"), destination, body_sha1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "create " + destination.string() + ": Is a directory");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in-the-way"});
}

TEST_F(DownloadTest, EveryBodyIsBoundedByItsDeclaredSizeOrTheLimitForNone) {
    server.route("GET", "/f", FakeReply::text(body));  // 200,000 bytes
    FakeReply endless = FakeReply::text("endless ");
    endless.endless = true;
    server.route("GET", "/endless", endless);
    auto http = client();
    net::DownloadControl limited;
    // 65,536 bytes, well under the 200,000 of the normal body, so that body passes only when a
    // declared size replaces the limit.
    limited.undeclared_limit = 64 * 1024;
    struct Case {
        std::string path;
        std::optional<std::uint64_t> declared;
        std::string error;  // empty: the download succeeds
    };
    // The 200,000-byte body is 1,000 bytes over its declared 199,000 and still passes through the
    // margin. The endless body shows that the bound is applied while receiving, since a check at
    // the end would never be reached.
    const std::vector<Case> cases = {
        {"/f", std::nullopt,
         "download body " + server.url("/f") +
             ": the body declares no size and is larger than the 65536 bytes accepted without one"},
        {"/endless", std::nullopt,
         "download body " + server.url("/endless") +
             ": the body declares no size and is larger than the 65536 bytes accepted without one"},
        // A declared size takes the place of the limit, with its margin.
        {"/f", 199000, ""},
        {"/endless", 1000,
         "download body " + server.url("/endless") + ": the body is larger than its declared 1000 bytes"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh folder for each case, so that the check for an empty one below is not disturbed
        // by the file of a successful case.
        const auto folder = dir.path() / std::to_string(n++);
        auto result = net::download_to_file(http, server.url(c.path), folder / "lib.jar", std::nullopt, c.declared,
                                            limited);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(read_file(folder / "lib.jar"), body);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
            // A refused body leaves nothing at its path, nor beside it.
            EXPECT_TRUE(names_in(folder).empty());
        }
    }
}

TEST_F(DownloadTest, AStopEndsADownloadThatWaitsForItsServer) {
    // Held until the test ends: only the stop ends the download before the client's deadline,
    // which would fail it with another text.
    FakeReply stalled = FakeReply::text(body);
    stalled.gate = std::make_shared<tarnwick::testing::FakeGate>();
    server.route("GET", "/held", stalled);
    auto http = client(120s);
    // Written by the stopper thread and read through control.stop during the download, so it has
    // to be atomic. It is declared before the thread, which therefore joins before it is
    // destroyed.
    std::atomic<bool> stop = false;
    net::DownloadControl control;
    control.stop = [&] { return stop.load(); };
    // Waits for the request to reach the server, so that the stop falls while the download waits
    // for its answer and not before it starts.
    std::jthread stopper([&] {
        while (server.hits("/held") == 0) std::this_thread::sleep_for(5ms);
        stop = true;
    });
    auto result = net::download_to_file(http, server.url("/held"), dir.path() / "f", std::nullopt, std::nullopt,
                                        control);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "download " + server.url("/held") + ": the download was stopped");
    // The gate is still closed, so the server cannot have answered and the download ended through
    // the stop alone.
    EXPECT_FALSE(stalled.gate->is_open());
    EXPECT_TRUE(names_in(dir.path()).empty());
    // Releases the held reply before the fixture and its server are destroyed.
    stalled.gate->open();
}
