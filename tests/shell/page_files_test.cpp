/*
 * Checks how page files held in memory as Brotli data are found, unpacked and given a content
 * type. Fixture packs a few small pages with compress() and lists them as embedded files; the
 * tests hand that list, or a cut-down or damaged one, to serve_page_file and compare the bytes and
 * type, or the error. content_type_for is then tried alone.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/page_files.hpp"

namespace {

using tarnwick::shell::content_type_for;
using tarnwick::shell::EmbeddedPageFile;
using tarnwick::shell::serve_page_file;

std::string compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    // Goes in as the room in out and comes back as the bytes written; without the resize below,
    // zero padding would end up in the stored file.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// The length 8 takes in the PNG signature alone; plain text follows, so nothing but the signature
// marks these bytes as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kIndex = "<!doctype html><div id=root></div>";
const std::string kScript = "console.log(1)";
const std::string kSvg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
const std::string kGuide = "<p>guide</p>";
const std::string kDocs = "<p>docs</p>";

struct Fixture {
    // Has to stay above files: members are initialised in the order they are declared, and files
    // reads packed.
    std::vector<std::string> packed{compress(kIndex), compress(kScript), compress(kSvg),
                                    compress(kPng),   compress(kGuide),  compress(kDocs)};
    std::vector<EmbeddedPageFile> files{
        {"/index.html", "text/html", packed[0]},        {"/assets/index-abc.js", "text/javascript", packed[1]},
        {"/logo-full.svg", "image/svg+xml", packed[2]}, {"/tarnwick-logo-32.png", "image/png", packed[3]},
        {"/guide.html", "text/html", packed[4]},        {"/docs/index.html", "text/html", packed[5]},
    };
};

TEST(PageFiles, ServesFilesAndFallsBackToTheEntryDocument) {
    Fixture fixture;
    struct Case {
        const char* request;
        // The fixture's contents all differ, so comparing bytes shows which file was picked.
        const std::string* bytes;
        const char* type;
    };
    const Case cases[] = {
        {"/", &kIndex, "text/html"},
        {"", &kIndex, "text/html"},
        {"/index.html", &kIndex, "text/html"},
        {"/assets/index-abc.js", &kScript, "text/javascript"},
        // a script path that is not there: the entry document, labelled by the requested path
        {"/assets/index-missing.js", &kIndex, "text/javascript"},
        {"/logo-full.svg/", &kSvg, "image/svg+xml"},
        {"/tarnwick-logo-32.png", &kPng, "image/png"},
        {"/guide", &kGuide, "text/html"},        // path + ".html"
        {"/docs", &kDocs, "text/html"},          // path + "/index.html"
        {"/docs/", &kDocs, "text/html"},
        {"/settings", &kIndex, "text/html"},     // no extension: the served document's own type
        {"/missing.css", &kIndex, "text/css"},
    };
    for (const auto& c : cases) {
        auto served = serve_page_file(fixture.files, c.request);
        ASSERT_TRUE(served) << c.request << ": " << served.error();
        EXPECT_EQ(served->bytes, *c.bytes) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
    }
}

TEST(PageFiles, FailsWhenEvenTheEntryDocumentIsMissingOrAFileIsDamaged) {
    Fixture fixture;
    // Relies on /index.html being the fixture's first entry. The error then names the request
    // without its outer slashes: /nowhere/ becomes nowhere.
    std::vector<EmbeddedPageFile> without_index(fixture.files.begin() + 1, fixture.files.end());
    auto missing = serve_page_file(without_index, "/nowhere/");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "asset not found: nowhere");

    // Half a Brotli stream ends before its data does, so the entry is found but cannot be
    // unpacked.
    const std::string truncated = fixture.packed[1].substr(0, fixture.packed[1].size() / 2);
    const std::vector<EmbeddedPageFile> damaged{{"/index.html", "text/html", truncated}};
    auto broken = serve_page_file(damaged, "/");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("asset not found: index.html: decompress page file: ")) << broken.error();
}

TEST(PageFiles, ContentTypeFromSignatureThenExtension) {
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    };
    // b.JS shows that the extension's letter case does not matter; the last two rows fall to the
    // general binary type.
    const Case cases[] = {
        {"index.html", "<html>", "text/html"},
        {"a/b.JS", "x", "text/javascript"},
        {"style.css", "x", "text/css"},
        {"logo.svg", kPng, "image/svg+xml"},      // svg always by extension
        {"image.bin", kPng, "image/png"},         // PNG by its signature
        {"fake.png", "not a png", "image/png"},   // extension when the bytes say nothing
        {"data.json", "{}", "application/json"},
        {"unknown.xyz", "x", "application/octet-stream"},
        {"no-extension", "x", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

}  // namespace
