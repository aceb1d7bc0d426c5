// The pack files of one install. Workers fetch them ahead (the pool of net::WorkerCrew, all its
// workers started at once, since every entry is a transfer), each into a temporary file beside
// its target, while the install reports every piece, looks at its cancellation mark and puts each
// file in place strictly in the pack's order: the events, the check points and the first failure
// are exactly those of fetching the files one after another, and a file reaches its name only
// once whole and verified. When the install
// stops (a failure, a cancel), the transfers under way are ended where they stand, stalled or
// not, no further one starts, and what was fetched ahead is thrown away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "modpack/pack_records.hpp"
#include "modpack/streamed_download.hpp"
#include "net/http_client.hpp"
#include "net/parallel_downloads.hpp"

namespace tarnwick::modpack {

struct PackFileOptions {
    std::size_t workers = net::kDownloadWorkers;  // transfers at once, at the most
    std::uint64_t undeclared_size_limit = kUndeclaredSizeLimit;  // for an entry without `fileSize`
};

// Downloads every entry of `manifest.files` whose `env.client` is not "unsupported" to its pack
// path inside the instance (`shown` names it in texts, `canonical` is where the writes go) and
// answers how many were placed. Errors: "cancelled", "File {} has no download URL", the refusals
// of resolve_pack_path, "Failed to mkdir {}: {}", "Failed to open {}: {}" and the texts of
// stream_download (an entry without `fileSize` is bounded by `options.undeclared_size_limit`).
Result<std::uint64_t> install_pack_files(net::HttpClient& client, const EventSink& app, std::string_view job_id,
                                         const instances::PackManifest& manifest, const std::filesystem::path& shown,
                                         const std::filesystem::path& canonical, const PackFileOptions& options = {});

}  // namespace tarnwick::modpack
