// One download of the install streamed into its target piece by piece, checked against the
// digest it should have while it streams, with the install's texts for every way it can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "modpack/pack_records.hpp"
#include "net/http_client.hpp"

namespace tarnwick::modpack {

inline constexpr std::string_view kCancelledText = "cancelled";

// Where the bytes go. `open` runs once the answer's head is accepted and gives a whole error
// text; `write` gives the system's text alone; `finish` runs after the body is complete and
// verified and gives a whole error text.
struct DownloadTarget {
    std::function<Result<void>()> open;
    std::function<Result<void>(std::string_view)> write;
    std::function<Result<void>()> finish;
};

// What the caller learns while the body streams. `stop` is asked before each piece is written
// (true ends the download with "cancelled"); `written` is told after each piece, with the bytes
// written so far and the length expected (the answer's Content-Length, else the fallback; 1
// when that is 0).
struct DownloadWatch {
    std::function<bool()> stop;
    std::function<void(std::size_t piece, std::uint64_t written, std::uint64_t expected)> written;
};

// Errors: "HTTP request to {url} failed: {}", "HTTP error for {url}: {}", "Stream error: {}",
// "Write error: {}", "{sha512|sha1} mismatch for {shown_name}: expected {} got {}", "cancelled",
// and whatever the target's open and finish give.
Result<void> stream_download(net::HttpClient& client, const std::string& url, DownloadTarget& target,
                             std::uint64_t fallback_length, const std::optional<ExpectedDigest>& digest,
                             std::string_view shown_name, const DownloadWatch& watch);

}  // namespace tarnwick::modpack
