// Where the shared game cache lives inside the launcher data folder, and the checks that keep
// names taken from downloaded metadata inside the folder they are joined to.
//
//   <data>/minecraft-cache/versions/<id>/<id>.json, <id>.jar, natives/
//   <data>/minecraft-cache/libraries/<path>
//   <data>/minecraft-cache/assets/indexes/<name>.json, assets/objects/<hh>/<hash>
//
// The path functions only compute; they create and read nothing.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace tarnwick::game {

// `data_dir` is the launcher data folder (launcher_data_dir of the settings).
std::filesystem::path resolve_cache_dir(const std::filesystem::path& data_dir);
std::filesystem::path resolve_versions_dir(const std::filesystem::path& data_dir);
std::filesystem::path resolve_libraries_dir(const std::filesystem::path& data_dir);

// A relative path from downloaded metadata (a version id, a library path, an index name, an
// asset hash), refused when it could lead outside the folder it is joined to, by the rule of
// common/relative_paths.hpp ("/" and "\" both separate components, on every system). The answer
// is the same path with the platform's separators. The error names `what` and the value,
// "refused {what} \"{value}\": {reason}", the reason one of:
//   "it is empty", "it holds a NUL byte", "it starts at a root" (also a share),
//   "it names a drive" ("C:", in any component), "it leads out of its folder" (a ".." component),
//   "it names no file" (only "." and empty components).
Result<std::filesystem::path> checked_relative_path(std::string_view value, std::string_view what);

// Addresses from downloaded metadata are fetched only over http or https (a file:// or other
// address would copy local files into the cache), by the scheme net::url_scheme reads. Error:
// "{what}: refused address {url}: only http and https are fetched". A text without a scheme is
// left to the HTTP client to refuse.
Result<void> checked_download_url(std::string_view url, std::string_view what);

}  // namespace tarnwick::game
