// Fetches one URL into one file; at the same time the cache check of the shared game cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "net/verified_download.hpp"

namespace tarnwick::net {

// What bounds a download beyond the size its metadata declares, and what may end it early.
struct DownloadControl {
    // The most a body whose metadata declares no size may bring (tests lower it).
    std::uint64_t undeclared_limit = kUndeclaredSizeLimit;
    // Asked while the body streams and while the server is waited for (about once a second at
    // the least); true ends the download where it stands.
    StopCheck stop = {};
};

inline constexpr std::string_view kDownloadStopped = "the download was stopped";

// When something already exists at `destination` and no SHA-1 is expected, or the file's SHA-1
// equals `expected_sha1` (hexadecimal, any case), nothing is fetched. A file larger than the body
// this download would take (`declared_size` and its margin, else `control.undeclared_limit`) is
// fetched again without being hashed (net::holds_cached_copy). Otherwise the parent folder
// is created, the URL fetched, the body's SHA-1 checked, and the file replaced as a whole: the
// body streams into a temporary file beside the destination that is renamed into place only once
// complete and verified, and removed on any failure. On success the destination holds exactly
// the fetched body. Errors (each the whole text):
//   "mkdir {parent}: {os error}"              the parent folder cannot be created
//   "download {url}: {client text}"           no response head (connection, TLS, redirect,
//                                             time-out, unusable URL)
//   "download http {url}: {client text}"      status 400 to 599
//   "download body {url}: {client text}"      the body could not be read (time-out included)
//   "download body {url}: the body is larger than its declared {n} bytes"
//                                             it ran past `declared_size` plus a margin
//   "download body {url}: the body declares no size and is larger than the {n} bytes accepted
//    without one"                             it ran past `control.undeclared_limit`
//   "download {url}: the download was stopped" `control.stop` ended it
//   "sha1 mismatch for {destination}: expected {as passed} got {computed, lower case}"
//   "create {destination}: {os error}"        the file cannot be created or put in place
//   "write {destination}: {os error}"
//   "flush {destination}: {os error}"        the file cannot be closed
Result<void> download_to_file(HttpClient& client, std::string_view url, const std::filesystem::path& destination,
                              std::optional<std::string_view> expected_sha1,
                              std::optional<std::uint64_t> declared_size = std::nullopt,
                              const DownloadControl& control = {});

}  // namespace tarnwick::net
