#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "common/digest.hpp"
#include "support.hpp"

using tarnwick::testing::TempDir;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

TEST(Digest, KnownVectors) {
    EXPECT_EQ(tarnwick::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(tarnwick::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(tarnwick::sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    tarnwick::DigestStream stream(tarnwick::DigestAlgorithm::sha1);
    stream.update("a");
    stream.update("bc");
    EXPECT_EQ(stream.finish_hex(), tarnwick::sha1_hex("abc"));
    EXPECT_EQ(tarnwick::to_hex(std::string("\x00\x7f\xff", 3)), "007fff");
}

TEST(Digest, HexComparisonIgnoresAsciiCaseOnly) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"a9993e36", "a9993e36", true},
        {"A9993E36", "a9993e36", true},
        {"a9993e36", "a9993e3", false},
        {"", "", true},
        {"", "a", false},
        {"a9993e36", "a9993e37", false},
        {"g", "G", true},
    };
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(tarnwick::hex_digest_equal(a, b), equal) << a << " " << b;
}

TEST(Digest, OfFiles) {
    TempDir dir;
    const std::string big(300000, 'q');
    write_file(dir.path() / "big", big);
    EXPECT_EQ(tarnwick::sha1_file_hex(dir.path() / "big").value(), tarnwick::sha1_hex(big));
    EXPECT_EQ(tarnwick::sha512_file_hex(dir.path() / "big").value(), tarnwick::sha512_hex(big));
    auto missing = tarnwick::sha1_file_hex(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(tarnwick::sha1_file_hex(dir.path()).has_value());
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir.path() / "pack.json";
    ASSERT_TRUE(tarnwick::write_file_atomically(path, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(read_file(path), "{\n  \"a\": 1\n}");
    ASSERT_TRUE(tarnwick::write_file_atomically(path, "", true));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    auto missing_folder = tarnwick::write_file_atomically(dir.path() / "no" / "f", "x");
    ASSERT_FALSE(missing_folder.has_value());
    EXPECT_EQ(missing_folder.error(), "create " + (dir.path() / "no" / "f").string() + ": No such file or directory");
}

TEST(AtomicFile, AnAbandonedWriteRemovesItsTemporaryFile) {
    TempDir dir;
    const auto path = dir.path() / "f";
    write_file(path, "before");
    std::filesystem::path temp;
    {
        auto pending = tarnwick::PendingFile::create(path);
        ASSERT_TRUE(pending.has_value());
        temp = pending->temp_path();
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_TRUE(temp.filename().string().starts_with(".f.tmp-"));
        ASSERT_TRUE(pending->write("half"));
        ASSERT_TRUE(pending->flush(false));
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(read_file(path), "before");
}
