/*
 * Feeds download sinks by hand, with no server or transfer, and checks what they report and what
 * they leave on disk. Bytes go in through write(), and finish() then settles whether the file
 * appears under its name; verify(), take_file() and commit() do the same in separate steps. After
 * a failure the folder must hold just what it held before. Each sink works in a temporary folder,
 * so a file left behind shows up in the listing.
 */
#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "net/verified_download.hpp"
#include "support.hpp"

using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;
namespace net = tarnwick::net;
using tarnwick::DigestAlgorithm;
using tarnwick::ExpectedDigest;

namespace {

// A directory is iterated in no set order, so the names are sorted to compare equal with a fixed
// list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, and a plain char may be negative, hence the step
    // through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The sink fed directly, as any transfer loop feeds it: the bound, the digest and the placement.
TEST(DownloadSink, BoundsVerifiesAndPlacesWhatItIsFed) {
    TempDir dir;
    const std::string body = "abcdefgh";
    struct Case {
        const char* what;
        std::optional<ExpectedDigest> digest;
        // Empty and 0 differ: with 0 the bound is the margin alone, while with no declared size
        // undeclared_limit applies.
        std::optional<std::uint64_t> declared;
        tarnwick::platform::Placement placement;
        std::uint64_t extra;  // bytes fed after the body
        std::optional<net::SinkFailure> failure;
        // Last and with a default, so that only the cases testing this limit have to spell it out.
        std::uint64_t undeclared_limit = net::kUndeclaredSizeLimit;
    };
    const auto margin = net::kDeclaredSizeMargin;
    // The sums count the 8 byte body. With a declared size of 0, margin - 8 extra bytes make
    // exactly the margin and pass, and one more is oversized. With a limit of 16, 8 + 8 = 16
    // passes and 8 + 9 = 17 does not.
    const Case cases[] = {
        {"sha1", ExpectedDigest{DigestAlgorithm::sha1, tarnwick::sha1_hex(body)}, std::nullopt,
         tarnwick::platform::Placement::replace, 0, std::nullopt},
        {"sha512 in upper case", ExpectedDigest{DigestAlgorithm::sha512, upper(tarnwick::sha512_hex(body))},
         std::nullopt, tarnwick::platform::Placement::replace, 0, std::nullopt},
        {"sha1 of another body", ExpectedDigest{DigestAlgorithm::sha1, tarnwick::sha1_hex("other")}, std::nullopt,
         tarnwick::platform::Placement::replace, 0, net::SinkFailure::mismatch},
        {"unchecked", std::nullopt, std::nullopt, tarnwick::platform::Placement::replace, 0, std::nullopt},
        {"exactly at the bound", std::nullopt, 0, tarnwick::platform::Placement::replace, margin - body.size(),
         std::nullopt},
        {"one byte past the bound", std::nullopt, 0, tarnwick::platform::Placement::replace, margin - body.size() + 1,
         net::SinkFailure::oversized},
        {"no declared size, exactly at the limit", std::nullopt, std::nullopt, tarnwick::platform::Placement::replace,
         8, std::nullopt, 16},
        {"no declared size, one byte past the limit", std::nullopt, std::nullopt,
         tarnwick::platform::Placement::replace, 9, net::SinkFailure::oversized, 16},
        {"never replace, name taken", std::nullopt, std::nullopt, tarnwick::platform::Placement::never_replace, 0,
         net::SinkFailure::taken},
        {"never replace, name free", std::nullopt, std::nullopt, tarnwick::platform::Placement::never_replace, 0,
         std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, numbered from 0, so the listing shows this case's
        // files alone.
        const auto folder = dir.path() / std::to_string(n++);
        fs::create_directory(folder);
        // The case's label decides whether the name is occupied beforehand: a label ending in
        // "taken" gets the file. Rewording such a label changes the test.
        const bool taken = std::string_view(c.what).ends_with("taken");
        if (taken) write_file(folder / "f", "theirs");
        net::DownloadSink sink(
            {"http://127.0.0.1:9/f", folder / "f", c.digest, c.declared, c.placement, c.undeclared_limit});
        // The body goes in as 3 and then 5 bytes, so the digest has to carry over from piece to
        // piece. After the first refusal nothing more is fed and finish() is not called; the
        // failure may come from any of these steps.
        bool ok = sink.write(body.substr(0, 3)) && sink.write(body.substr(3));
        if (ok && c.extra > 0) ok = sink.write(std::string(c.extra, 'x'));
        if (ok) ok = sink.finish();
        EXPECT_EQ(ok, !c.failure);
        if (c.failure) {
            ASSERT_TRUE(sink.error());
            EXPECT_EQ(sink.error()->kind, *c.failure);
            // The sink is still alive here, so its partial file must be gone by the time the
            // failure is reported, not merely once the sink is destroyed. A file that was there
            // before stays, with its content.
            EXPECT_EQ(names_in(folder), taken ? std::vector<std::string>{"f"} : std::vector<std::string>{});
            if (taken) {
                EXPECT_EQ(read_file(folder / "f"), "theirs");
            }
        } else {
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"f"});
            EXPECT_EQ(read_file(folder / "f").size(), body.size() + c.extra);
        }
    }
}

TEST(DownloadSink, AMismatchNamesTheComputedDigestAndAStoreKeepsTheBytes) {
    TempDir dir;
    std::string kept;
    net::DownloadSink sink({"http://127.0.0.1:9/a", dir.path() / "a",
                            ExpectedDigest{DigestAlgorithm::sha512, tarnwick::sha512_hex("other")}, std::nullopt},
                           [&](std::string_view piece) -> tarnwick::Result<void> {
                               kept += piece;
                               return {};
                           });
    ASSERT_TRUE(sink.write("abc"));
    EXPECT_FALSE(sink.finish());
    ASSERT_TRUE(sink.error());
    EXPECT_EQ(sink.error()->kind, net::SinkFailure::mismatch);
    // For a mismatch the text is the digest of the bytes that arrived, "abc", and not the expected
    // one, so a caller can show both.
    EXPECT_EQ(sink.error()->text, tarnwick::sha512_hex("abc"));
    // The store has the bytes although the digest did not match, so having received them is no
    // sign that they were verified.
    EXPECT_EQ(kept, "abc");
    EXPECT_TRUE(names_in(dir.path()).empty());

    // A verified file can be handed on unplaced.
    net::DownloadSink later({"http://127.0.0.1:9/b", dir.path() / "b",
                             ExpectedDigest{DigestAlgorithm::sha1, tarnwick::sha1_hex("")}, std::nullopt});
    ASSERT_TRUE(later.verify());  // an empty body still makes its file
    // After verify() the file can be taken out of the sink, and the caller's commit() is what puts
    // it under the name "b"; finish() is not called on this path.
    auto file = later.take_file();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"b"});
}
