/*
 * Checks how a byte stream that arrives in chunks of any size is turned into lines of valid UTF-8.
 * The helper `split` plays the reader: it pushes a chunk, takes lines until none is ready, and
 * asks for the unfinished rest once the stream is over. The tables vary chunk borders, line ends,
 * broken characters and overlong lines, and the last test drives the splitter directly to watch
 * its buffer.
 */
#include <gtest/gtest.h>

#include "platform/line_splitter.hpp"

namespace tarnwick::platform {
namespace {

// Feeds the chunks one after another and collects every line, the final one included.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t limit = max_line_bytes,
                               std::string unbroken = {}) {
    // One splitter serves all chunks, as it carries an unfinished line or character from one to
    // the next.
    LineSplitter splitter;
    splitter.limit = limit;
    splitter.unbroken = std::move(unbroken);
    std::vector<std::string> lines;
    for (const auto& chunk : chunks) {
        push_bytes(splitter, chunk);
        while (auto line = next_line(splitter)) lines.push_back(*line);
    }
    // Asked for only after the last chunk; any earlier, a line that merely continues in the next
    // chunk would be cut in two.
    if (auto last = final_line(splitter)) lines.push_back(*last);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Lines expected;
    };
    // FF and FE become one replacement character each, while the cut-off pair E2 82 becomes a
    // single one. The same two bytes must not be replaced while AC may still follow in a later
    // chunk.
    const Case cases[] = {
        {"CRLF and LF", {"a\r\nb\n"}, {"a", "b"}},
        {"empty lines kept", {"\n\nx\n"}, {"", "", "x"}},
        {"final line without line feed", {"a\nlast"}, {"a", "last"}},
        {"nothing after the last line feed", {"a\n"}, {"a"}},
        {"empty stream", {}, {}},
        {"lone CR inside a line stays", {"a\rb\n"}, {"a\rb"}},
        {"only one CR is dropped", {"a\r\r\n"}, {"a\r"}},
        {"CR and LF in different chunks", {"a\r", "\nb"}, {"a", "b"}},
        {"line across chunks", {"he", "ll", "o\nwor", "ld\n"}, {"hello", "world"}},
        {"invalid UTF-8 replaced, reading goes on",
         {"ok\n", "bad\xFF\xFE!\n", "after\n"},
         {"ok", "bad\xEF\xBF\xBD\xEF\xBF\xBD!", "after"}},
        {"truncated sequence at the end", {"x\xE2\x82"}, {"x\xEF\xBF\xBD"}},
        {"character split across chunks survives", {"\xE2", "\x82\xAC\n"}, {"\xE2\x82\xAC"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.expected) << c.name;
}

TEST(LineSplitter, OverlongLinesAreCutAtTheLimit) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Lines expected;
    };
    // With limit 4, `ab` plus a three-byte character is five bytes; a cut at 4 would split the
    // character, so it moves back to 2. A line of exactly 4 bytes must not leave an empty piece
    // when its line feed comes later.
    const Case cases[] = {
        {"exactly the limit", {"abcd\n"}, {"abcd"}},
        {"exactly the limit then LF in the next chunk", {"abcd", "\nz"}, {"abcd", "z"}},
        {"one over", {"abcde\n"}, {"abcd", "e"}},
        {"many pieces", {"abcdefghij"}, {"abcd", "efgh", "ij"}},
        {"cut moves back before a character", {"ab\xE2\x82\xAC\n"}, {"ab", "\xE2\x82\xAC"}},
        {"four-byte character ending at the cut",
         {"\xF0\x9F\x98\x80"
          "x\n"},
         {"\xF0\x9F\x98\x80", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks, 4), c.expected) << c.name;
}

// A piece held whole for the unbroken text (longer than the limit) that ends its line takes the
// line feed with it: no empty line follows it.
TEST(LineSplitter, AnUnbrokenPieceThatEndsItsLineLeavesNoEmptyLine) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Lines expected;
    };
    // SECRET has 6 bytes, over the limit of 4, and still comes out in one piece: abSECRETcd is cut
    // at 2 and at 8, not at 4.
    const Case cases[] = {
        {"LF after the text", {"ab", "SECRET", "\nz\n"}, {"ab", "SECRET", "z"}},
        {"CRLF after the text", {"abSECRET\r\nz"}, {"ab", "SECRET", "z"}},
        {"text then more of the line", {"abSECRETcd\n"}, {"ab", "SECRET", "cd"}},
        {"empty line after the text stays", {"abSECRET\n\nz"}, {"ab", "SECRET", "", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks, 4, "SECRET"), c.expected) << c.name;
}

TEST(LineSplitter, MemoryStaysBoundedWithoutLineFeeds) {
    LineSplitter splitter;
    const std::string chunk(8192, 'x');
    std::size_t delivered = 0;
    for (int i = 0; i < 400; ++i) {  // a bit over 3 MiB without a line feed
        push_bytes(splitter, chunk);
        while (auto line = next_line(splitter)) {
            // The input is plain ASCII, so no cut has to move back and the pieces have exactly the
            // full length.
            EXPECT_EQ(line->size(), max_line_bytes);
            delivered += line->size();
        }
        // After draining, what is left must not grow with the number of chunks pushed.
        EXPECT_LE(splitter.buffer.size(), max_line_bytes + chunk.size());
    }
    if (auto last = final_line(splitter)) delivered += last->size();
    // 400 times 8192 is 3276800 bytes: cutting may neither lose nor repeat any.
    EXPECT_EQ(delivered, 400 * chunk.size());
}

}  // namespace
}  // namespace tarnwick::platform
