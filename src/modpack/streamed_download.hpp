// One download of the install streamed into its sink piece by piece, checked against the digest
// it should have while it streams, with the install's texts for every way it can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "net/verified_download.hpp"

namespace tarnwick::modpack {

inline constexpr std::string_view kCancelledText = "cancelled";

// What the caller learns while the body streams. `stop` is asked before each piece is written
// (true ends the download with "cancelled"); `written` is told after each piece, with the bytes
// written so far and the length expected (the answer's Content-Length, else the fallback; 1
// when that is 0).
struct DownloadWatch {
    std::function<bool()> stop;
    std::function<void(std::size_t piece, std::uint64_t written, std::uint64_t expected)> written;
};

// Streams the sink's request into it, opening it once the answer's head is accepted, and
// verifies the whole body; the verified file stays in the sink, unplaced. Errors: "HTTP request to
// {url} failed: {}", "HTTP error for {url}: {}", "Stream error: {}", "Write error: {}",
// "{sha512|sha1} mismatch for {shown_name}: expected {} got {}", "cancelled", and
// "{open_failure}: {system text}" when the file cannot be created.
Result<void> stream_download(net::HttpClient& client, net::DownloadSink& sink, std::uint64_t fallback_length,
                             std::string_view shown_name, std::string_view open_failure, const DownloadWatch& watch);

}  // namespace tarnwick::modpack
