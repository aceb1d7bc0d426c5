/*
 * Answers a request for one of the page's files out of a table of Brotli-compressed entries. The
 * request path is cut down to a key, a chain of table lookups picks an entry, the entry is
 * decompressed whole into memory, and the content type is settled last because it depends on the
 * decompressed bytes. Nothing is cached, so each request decompresses its file again. The
 * functions share only constant tables.
 */
#include "shell/page_files.hpp"

#include <array>
#include <optional>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "common/ascii.hpp"

namespace tarnwick::shell {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

// Extensions are written with their dot because the lookup cuts the name at the dot and keeps it.
// The list is searched from the front, so its order has no effect as long as no extension appears
// twice.
constexpr std::array kExtensionTypes{
    ExtensionType{".html", "text/html"},        ExtensionType{".htm", "text/html"},
    ExtensionType{".js", "text/javascript"},    ExtensionType{".mjs", "text/javascript"},
    ExtensionType{".css", "text/css"},          ExtensionType{".svg", "image/svg+xml"},
    ExtensionType{".json", "application/json"}, ExtensionType{".png", "image/png"},
    ExtensionType{".ico", "image/x-icon"},      ExtensionType{".woff2", "font/woff2"},
    ExtensionType{".woff", "font/woff"},        ExtensionType{".txt", "text/plain"},
    ExtensionType{".webp", "image/webp"},       ExtensionType{".jpg", "image/jpeg"},
    ExtensionType{".jpeg", "image/jpeg"},
};

std::optional<std::string_view> type_by_extension(std::string_view path) {
    // Only the last path segment is searched for a dot, so a dotted folder does not count:
    // "v1.2/settings" has no extension, while "js/app.min.js" yields ".js".
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto extension = name.substr(dot);
    for (const auto& entry : kExtensionTypes) {
        if (equal_ignoring_ascii_case(extension, entry.extension)) return entry.type;
    }
    return std::nullopt;
}

// Table paths start with "/" and keys do not, so "index.html" with 10 characters can only match a
// path of 11. The size test comes first and guarantees at least one character, which front()
// needs. The returned pointer refers to the table's own storage, not to the span copied into this
// call.
const EmbeddedPageFile* find_file(PageFileTable table, std::string_view key) {
    for (const auto& file : table) {
        if (file.path.size() == key.size() + 1 && file.path.front() == '/' && file.path.substr(1) == key) return &file;
    }
    return nullptr;
}

}  // namespace

std::string content_type_for(std::string_view request_path, std::string_view bytes, std::string_view fallback) {
    const auto by_extension = type_by_extension(request_path);
    // Tested before the signature, so a path ending in ".svg" keeps its type whatever the bytes
    // are. For other paths a PNG signature beats the extension.
    if (by_extension && *by_extension == "image/svg+xml") return std::string(*by_extension);
    if (bytes.starts_with(kPngSignature)) return "image/png";
    return std::string(by_extension.value_or(fallback));
}

Result<std::string> decompress_page_file(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("decompress page file: out of memory");
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    // All input is handed over at the start, so the only reason to go round again is a full output
    // buffer. A request for more input therefore ends the loop and counts as a failure below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    // Success alone is not enough: bytes left over after the end of the Brotli stream also make
    // the file invalid.
    const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    // The error code is held by the decoder state, so it must be read before the instance is
    // destroyed.
    const std::string reason = ok ? std::string() : BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    BrotliDecoderDestroyInstance(state);
    if (!ok) return fail(fmt::format("decompress page file: {}", reason.empty() ? "truncated data" : reason));
    return out;
}

Result<PageResponse> serve_page_file(PageFileTable table, std::string_view request_path) {
    std::string_view path = request_path;
    // For "/" this first cut leaves an empty path, the second test then fails harmlessly, and the
    // key becomes "index.html". "/settings/" becomes "settings".
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::string key = path.empty() ? std::string("index.html") : std::string(path);

    // For "settings" the paths tried are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html", and the first hit wins. A hit that fails to decompress ends the request;
    // later candidates are not tried.
    const EmbeddedPageFile* file = find_file(table, key);
    if (!file) file = find_file(table, key + ".html");
    if (!file) file = find_file(table, key + "/index.html");
    if (!file) file = find_file(table, "index.html");
    if (!file) return fail(fmt::format("asset not found: {}", key));

    auto bytes = decompress_page_file(file->compressed);
    if (!bytes) return fail(fmt::format("asset not found: {}: {}", key, bytes.error()));
    PageResponse response;
    // The type comes from the requested key, not from the path of the entry found. "settings" has
    // no extension, so the entry's own type applies. This must run before the bytes are moved into
    // the response.
    response.content_type = content_type_for(key, *bytes, file->content_type);
    response.bytes = std::move(*bytes);
    return response;
}

}  // namespace tarnwick::shell
