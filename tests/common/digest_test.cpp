/*
 * Checks the digest helpers against well-known SHA-1 and SHA-512 vectors, along with hashing in
 * pieces, hex output and the comparison of hex texts.
 */
#include <gtest/gtest.h>

#include "common/digest.hpp"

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
    // The explicit length keeps the leading NUL byte, which would otherwise end the string at
    // once.
    EXPECT_EQ(tarnwick::to_hex(std::string("\x00\x7f\xff", 3)), "007fff");
}

TEST(Digest, HexComparisonIgnoresAsciiCaseOnly) {
    // Only equality up to case is decided: "g" matches "G" though neither is a hex digit.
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
