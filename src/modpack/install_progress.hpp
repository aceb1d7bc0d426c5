// The "install:progress" event: how far a modpack install job has come, keyed by the job id the
// page made for it. Purely informative: a lost event changes nothing, and the sender goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/event_sink.hpp"

namespace tarnwick::modpack {

inline constexpr std::string_view kInstallProgressEvent = "install:progress";

struct Resolving {};
struct DownloadingMrpack {
    float progress = 0;  // share of the archive written, 0 to 1
};
struct DownloadingFiles {
    std::uint64_t current = 0;  // 1-based position of the entry in the pack's file list
    std::uint64_t total = 0;    // entries in that list, skipped ones included
    std::string file_name;      // the entry's pack-relative path as the index gives it
    float progress = 0;         // combined share of all pack files
};
struct ExtractingOverrides {
    std::uint64_t current = 0;  // override files written so far, this one included
    std::uint64_t total = 0;
};
struct Done {};
struct Cancelled {};

using InstallPhase = std::variant<Resolving, DownloadingMrpack, DownloadingFiles, ExtractingOverrides, Done, Cancelled>;

struct InstallProgress {
    std::string jobId;
    InstallPhase phase;
};

// The phase's name as sent in `phase`: "resolving", "downloadingMrpack", ...
std::string_view phase_name(const InstallPhase& phase);

// Compact JSON: `jobId`, `phase`, then the phase's own keys in the order declared above.
std::string serialize_install_progress(const InstallProgress& progress);

// Sends one "install:progress" event to every listener; a failure to deliver is dropped.
void emit_install_progress(const EventSink& app, std::string_view job_id, InstallPhase phase);

}  // namespace tarnwick::modpack
