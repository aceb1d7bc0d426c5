#include <gtest/gtest.h>

#include "common/text.hpp"

namespace {

struct LossyCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    const LossyCase cases[] = {
        {"ascii", "plain text", "plain text"},
        {"multibyte kept", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xAE", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xAE"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"truncated three-byte",
         "a\xE2\x82"
         "b",
         "a" + fffd + "b"},
        {"truncated at end", "a\xF0\x9F\x8E", "a" + fffd},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"latin-1 byte", "caf\xE9!", "caf" + fffd + "!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarnwick::lossy_utf8(c.input), c.expected) << c.name;
        EXPECT_EQ(tarnwick::is_valid_utf8(c.input), c.input == c.expected) << c.name;
    }
}

TEST(Utf8Cuts, PrefixesAndSuffixesEndOnCharacterBoundaries) {
    // "a", then U+00FC (2 bytes), U+20AC (3 bytes), U+1F3AE (4 bytes), then "z".
    const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAEz";
    struct Case {
        std::size_t bytes;
        std::string prefix, suffix;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "a", "z"},
        {2, "a", "z"},
        {3, "a\xC3\xBC", "z"},
        {5, "a\xC3\xBC", "\xF0\x9F\x8E\xAEz"},
        {8, "a\xC3\xBC\xE2\x82\xAC", "\xE2\x82\xAC\xF0\x9F\x8E\xAEz"},
        {10, "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAE", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAEz"},
        {11, text, text},
        {50, text, text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarnwick::utf8_prefix_bytes(text, c.bytes), c.prefix) << c.bytes;
        EXPECT_EQ(tarnwick::utf8_suffix_bytes(text, c.bytes), c.suffix) << c.bytes;
    }
}
}  // namespace
