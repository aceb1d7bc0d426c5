// Looking inside a downloaded .mrpack archive (a ZIP file): its pack index
// "modrinth.index.json" at the root, and the two folders "overrides/" and "client-overrides/"
// whose files are copied into the instance as they are.
//
// The archive is read from its file; entries are streamed in pieces, never by the size their
// headers declare, and the index and the extracted overrides are bounded, so a hostile archive
// cannot exhaust memory or disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "modpack/pack_records.hpp"

namespace tarnwick::modpack {

struct ArchiveLimits {
    std::uint64_t index_bytes = std::uint64_t{32} << 20;     // the pack index, read into memory
    std::uint64_t override_bytes = std::uint64_t{4} << 30;  // all override files together
};

inline constexpr std::string_view kPackIndexEntry = "modrinth.index.json";

// The pack index, checked. Errors: "Bad mrpack zip: {}", "mrpack is missing modrinth.index.json",
// "Failed to read manifest: {}", "Bad manifest JSON: {}", "Unsupported mrpack formatVersion {}".
Result<instances::PackManifest> parse_mrpack_manifest(const std::filesystem::path& archive,
                                                      const ArchiveLimits& limits = {});

// The index's bytes exactly as stored (decompressed), for the instance's own copy. Errors:
// "re-open mrpack: {}", "manifest missing", "read manifest: {}".
Result<std::string> read_mrpack_index_bytes(const std::filesystem::path& archive, const ArchiveLimits& limits = {});

// Writes every override file into `instance` (a canonical folder) in the archive's order and
// sends "extractingOverrides" after each; answers how many were written. An override file is an
// entry whose name begins with "overrides/" or "client-overrides/" (exact bytes) and does not end
// in a separator; of several landing on one path, the last in the archive wins. Each file goes to
// a temporary file beside its target and is renamed over it only once whole, so a failure never
// leaves a partial or empty file at a final name. Errors: "Bad mrpack zip on overrides pass: {}",
// "Bad zip entry: {}", "Refusing symbolic link in pack: {}", the refusals of resolve_pack_path,
// "mkdir {}: {}", "create {}: {}", "read zip entry {}: {}", "write {}: {}".
Result<std::uint64_t> extract_mrpack_overrides(const std::filesystem::path& archive,
                                               const std::filesystem::path& instance, const EventSink& app,
                                               std::string_view job_id, const ArchiveLimits& limits = {});

}  // namespace tarnwick::modpack
