// The pack files of one install. A few workers fetch them ahead, each into a temporary file
// beside its target, while the install reports every piece, looks at its cancellation mark and
// puts each file in place strictly in the pack's order: the events, the check points and the first
// failure are exactly those of fetching the files one after another, and a file reaches its name
// only once whole and verified. Files fetched ahead of a failure or a cancel are thrown away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "modpack/pack_records.hpp"
#include "net/http_client.hpp"

namespace tarnwick::modpack {

inline constexpr std::size_t kPackFileWorkers = 4;

// Downloads every entry of `manifest.files` whose `env.client` is not "unsupported" to its pack
// path inside the instance (`shown` names it in texts, `canonical` is where the writes go) and
// answers how many were placed. Errors: "cancelled", "File {} has no download URL", the refusals
// of resolve_pack_path, "Failed to mkdir {}: {}", "Failed to open {}: {}" and the texts of
// stream_download.
Result<std::uint64_t> install_pack_files(net::HttpClient& client, const AppHandle& app, std::string_view job_id,
                                         const PackManifest& manifest, const std::filesystem::path& shown,
                                         const std::filesystem::path& canonical,
                                         std::size_t workers = kPackFileWorkers);

}  // namespace tarnwick::modpack
