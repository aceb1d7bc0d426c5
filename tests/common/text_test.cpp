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

}  // namespace
