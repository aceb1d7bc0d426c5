/*
 * Checks the helpers that make any bytes fit to show: replacing what is not UTF-8, cutting a text
 * to a number of bytes without splitting a character, and quoting a text on one line within a
 * bound. The tables give input and expected output as byte escapes, so they do not depend on the
 * encoding of the source.
 */
#include <gtest/gtest.h>

#include "common/text.hpp"

namespace {

// `name` labels a failed row, because the input may hold bytes that cannot be printed.
struct LossyCase {
    const char* name;
    std::string input;
    std::string expected;
};

// A sequence that is valid as far as it goes gets one replacement, so E2 82 before "b" gives one.
// Bytes that belong to no valid sequence are replaced singly: the overlong C0 AF gives two, the
// surrogate ED A0 80 gives three.
TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Literals are split after an escape when the next letter is a hex digit, since "\x80b" would
    // be read as one longer escape.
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
        // Valid text has to come back unchanged, so comparing the two columns gives the expected
        // answer for is_valid_utf8 too.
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
    // The characters end at bytes 1, 3, 6, 10 and 11. With a bound of 5 the prefix stops at 3,
    // because the next character would end at 6, while the suffix takes "z" and the four bytes
    // before it, exactly 5.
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

TEST(QuotedExcerpt, OneLineOfAtMostTheBoundCutOnACharacterWithASign) {
    const std::string cut = "\xE2\x80\xA6";
    // As long as the bound itself. The sign for a cut comes on top, so a cut quote can be three
    // bytes longer.
    const std::string a300(300, 'a');
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Each control character becomes one blank, so CR LF gives two, and a separator of three bytes
    // also shrinks to one. The bound counts bytes after replacement: 298 letters and FF would need
    // 301, since the replacement character takes three, so it is left out.
    const Case cases[] = {
        {"short", "{\"error\":\"invalid_grant\"}", "{\"error\":\"invalid_grant\"}"},
        {"empty", "", ""},
        {"exactly the bound", a300, a300},
        {"one byte more", a300 + "b", a300 + cut},
        {"line breaks and controls", std::string("<p>\r\nBusy\tnow\x01\x7F", 15) + std::string(1, '\0') + "!",
         "<p>  Busy now   !"},
        {"C1 controls and separators",
         "a\xC2\x85"
         "b\xC2\x9F"
         "c\xC2\xA0"
         "d\xE2\x80\xA8"
         "e\xE2\x80\xA9"
         "f",
         "a b c\xC2\xA0"
         "d e f"},
        // The embeddings, overrides and isolates would reorder how the message around the quote
        // reads; the marks beside them (U+2027, U+202F, U+2065, U+206A) stay.
        {"bidirectional formatting",
         "\xE2\x80\xAA"
         "a\xE2\x80\xAB"
         "b\xE2\x80\xAC"
         "c\xE2\x80\xAD"
         "d\xE2\x80\xAE"
         "e\xE2\x81\xA6"
         "f\xE2\x81\xA7"
         "g\xE2\x81\xA8"
         "h\xE2\x81\xA9"
         "i\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         " a b c d e f g h i\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"not UTF-8", "caf\xE9 \xFF", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
        // A character that would end past the bound is left out whole.
        {"two bytes at the cut",
         std::string(299, 'a') + "\xC3\xBC"
                                 "z",
         std::string(299, 'a') + cut},
        {"three bytes at the cut", std::string(298, 'a') + "\xE2\x82\xAC", std::string(298, 'a') + cut},
        {"four bytes at the cut", std::string(297, 'a') + "\xF0\x9F\x8E\xAE", std::string(297, 'a') + cut},
        {"four bytes that fit", std::string(296, 'a') + "\xF0\x9F\x8E\xAE", std::string(296, 'a') + "\xF0\x9F\x8E\xAE"},
        {"a replacement at the cut", std::string(298, 'a') + "\xFF", std::string(298, 'a') + cut},
        // Blanks count as what they replace no more: a page of line breaks is cut at the bound too.
        {"many line breaks", std::string(400, '\n'), std::string(300, ' ') + cut},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnwick::quoted_excerpt(c.input), c.expected) << c.name;

    // Grows to about 60 MiB, to show that the length of the quote does not depend on the length of
    // the input.
    std::string page;
    while (page.size() < (std::size_t{60} << 20)) page += "<p>Sign in to the network</p>\r\n";
    const auto quoted = tarnwick::quoted_excerpt(page);
    EXPECT_LE(quoted.size(), tarnwick::kQuotedExcerptBytes + cut.size());
    // The two blanks are the CR LF between the first two paragraphs.
    EXPECT_TRUE(quoted.starts_with("<p>Sign in to the network</p>  <p>")) << quoted;
    EXPECT_TRUE(quoted.ends_with(cut)) << quoted;
    EXPECT_EQ(quoted.find_first_of("\r\n"), std::string::npos);
}
}  // namespace
