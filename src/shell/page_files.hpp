// The page's files as the program carries them: a read-only table, built at compile time, from
// request path to Brotli-compressed bytes, and the rule that answers a request of the page's own
// origin from it (fallbacks to the entry document, content type from the bytes and the path).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarnwick::shell {

struct EmbeddedPageFile {
    std::string_view path;           // request path with its leading "/": "/index.html"
    std::string_view content_type;   // the type a request for exactly this path is answered with
    std::string_view compressed;     // the file's bytes, Brotli-compressed
};

using PageFileTable = std::span<const EmbeddedPageFile>;

struct PageResponse {
    std::string bytes;
    std::string content_type;
};

// The content type of `bytes` answered for `request_path`: a PNG is recognised by its
// signature; otherwise the path's extension decides (".svg" always by extension). A path
// without a known extension gets `fallback` (the served file's own type, so that the entry
// document answered for "/settings" is still a page).
std::string content_type_for(std::string_view request_path, std::string_view bytes,
                             std::string_view fallback = "application/octet-stream");

// Answers one request of the page's origin: drops one trailing and then one leading "/", serves
// "index.html" for an empty path, and falls back to the path + ".html", the path +
// "/index.html" and finally "index.html" when the path is not in the table. Fails with
// "asset not found: {}" when even the entry document is missing, or when a stored file cannot
// be decompressed.
Result<PageResponse> serve_page_file(PageFileTable table, std::string_view request_path);

// Brotli decompression of one stored file.
Result<std::string> decompress_page_file(std::string_view compressed);

}  // namespace tarnwick::shell
