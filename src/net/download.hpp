// Fetches one URL into one file; at the same time the cache check of the shared game cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"

namespace tarnwick::net {

// When something already exists at `destination` and no SHA-1 is expected, or the file's SHA-1
// equals `expected_sha1` (hexadecimal, any case), nothing is fetched. With a `declared_size`, a
// file of another size is fetched again without being hashed. Otherwise the parent folder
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
//   "sha1 mismatch for {destination}: expected {as passed} got {computed, lower case}"
//   "create {destination}: {os error}"        the file cannot be created or put in place
//   "write {destination}: {os error}"
//   "flush {destination}: {os error}"        the file cannot be closed
Result<void> download_to_file(HttpClient& client, std::string_view url, const std::filesystem::path& destination,
                              std::optional<std::string_view> expected_sha1,
                              std::optional<std::uint64_t> declared_size = std::nullopt);

}  // namespace tarnwick::net
