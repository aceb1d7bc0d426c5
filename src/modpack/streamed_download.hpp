// One download of the install streamed into its sink piece by piece, checked against the digest
// it should have while it streams, with the install's texts for every way it can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "net/verified_download.hpp"

namespace tarnwick::modpack {

inline constexpr std::string_view kCancelledText = "cancelled";

// The most a download that declares no size may bring before it is taken for a body without end:
// far above any real pack or pack file.
inline constexpr std::uint64_t kUndeclaredSizeLimit = std::uint64_t{2} << 30;

// The size a sink's request declares for the metadata's `declared` (0: none), which
// net::DownloadSink bounds the body by with its margin; with none, the request's
// `undeclared_limit` bounds it to the byte.
inline std::optional<std::uint64_t> declared_size(std::uint64_t declared) {
    if (declared == 0) return std::nullopt;
    return declared;
}

// What the caller learns while the body streams. `stop` is asked before each piece is written
// (true ends the download with "cancelled"); `written` is told after each piece, with the bytes
// written so far and the length expected (the answer's Content-Length, else the fallback; 1
// when that is 0).
struct DownloadWatch {
    std::function<bool()> stop;
    std::function<void(std::size_t piece, std::uint64_t written, std::uint64_t expected)> written;
};

// Streams the sink's request into it, opening it once the answer's head is accepted, and
// verifies the whole body; the verified file stays in the sink, unplaced. `fallback_length` is
// the size the metadata declares (0: none), and the sink's declared size its declared_size.
// Errors: "HTTP request to {url} failed: {}", "HTTP error for {url}: {}", "Stream error: {}",
// "Stream error: {shown_name} is larger than its declared {} bytes", "Stream error: {shown_name}
// declares no size and is larger than the {} bytes accepted without one", "Write error: {}",
// "{sha512|sha1} mismatch for {shown_name}: expected {} got {}", "cancelled", and
// "{open_failure}: {system text}" when the file cannot be created.
Result<void> stream_download(net::HttpClient& client, net::DownloadSink& sink, std::uint64_t fallback_length,
                             std::string_view shown_name, std::string_view open_failure, const DownloadWatch& watch);

}  // namespace tarnwick::modpack
