// One modpack install job: the first version Modrinth lists for the project, its .mrpack archive
// downloaded to a private temporary file, the pack index checked, the instance folder
// "{name} ({slug})" made under the instances root, every pack file downloaded into it, the
// overrides extracted, a copy of the index kept in ".tarnwick" and "tarnwick-pack.json" written.
//
// The install fills an existing folder only when it is empty or an earlier install of the same
// project (pack metadata that a pack install wrote: the slug and the version it installed);
// otherwise it takes the first free name of "{name} ({slug}) 2", " 3" and so on, and answers with
// that path. The folder is claimed, against other installs of this and every other launcher
// process, before it is looked at and until the install ends; a folder another install holds is
// refused. A folder the install made, and found empty under its claim, is removed again when the
// install fails or is cancelled, and one it made but could not claim (an unusable lock file) at
// once; any other stays.
//
// Every download is checked against the digest the API answer or the pack index gives (sha512,
// else sha1) while it streams, and bounded by the size they declare (else by a fixed limit); a
// pack file reaches its name only once whole and verified. The temporary archive is removed
// however the job ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"
#include "modpack/job_control.hpp"
#include "modpack/mrpack_archive.hpp"
#include "modpack/streamed_download.hpp"
#include "net/http_client.hpp"

namespace tarnwick::modpack {

// The answer of a successful install_modpack.
struct ModpackInstallResult {
    std::string jobId;
    std::string instancePath;
    std::string packName;
    std::uint64_t modsInstalled = 0;
    std::uint64_t overridesExtracted = 0;
    std::optional<std::string> loader;
    std::optional<std::string> minecraftVersion;
};
constexpr auto describe_json(const ModpackInstallResult*) {
    using R = ModpackInstallResult;
    return json::record<R>("ModpackInstallResult", json::required("jobId", &R::jobId),
                           json::required("instancePath", &R::instancePath), json::required("packName", &R::packName),
                           json::required("modsInstalled", &R::modsInstalled),
                           json::required("overridesExtracted", &R::overridesExtracted),
                           json::optional("loader", &R::loader),
                           json::optional("minecraftVersion", &R::minecraftVersion));
}

// What tests and benchmarks change; the launcher uses the defaults.
struct InstallOptions {
    std::chrono::milliseconds deadline = net::kDefaultRequestDeadline;  // per request, body included
    ArchiveLimits limits;
    // What a download that declares no size may bring (the archive's or a pack file's).
    std::uint64_t undeclared_size_limit = kUndeclaredSizeLimit;
    std::optional<std::filesystem::path> temporary_root;  // else the system's temporary folder
};

// The lock file through which an install claims the instance folder at `folder` (its canonical
// path) against other launcher processes: in the data folder's "locks", named by a digest of the
// path. Whoever holds it, in any process, keeps every other install out of that folder; it is
// taken with LockFileRemoval::on_release, so the file is there only while an install runs.
inline constexpr std::string_view kInstallLocksFolderName = "locks";
std::filesystem::path instance_folder_lock_path(const Settings& settings, const std::filesystem::path& folder);

// "tarnwick-{job id}.mrpack" with every byte of the id outside [A-Za-z0-9._-] as "_".
std::string temporary_archive_name(std::string_view job_id);
// Whether a name in the temporary folder is one temporary_archive_name makes.
bool is_temporary_archive_name(std::string_view name);

// The instance folder's name: "{name} ({slug})" with both made safe as Windows file names, the
// name shortened when the whole would pass 255 bytes; the name or the slug alone when the other
// is empty. A `number` above 1 follows after a blank ("{name} ({slug}) 2"), within the same
// 255 bytes. None when both are empty.
std::optional<std::string> instance_folder_name(std::string_view pack_name, std::string_view project_slug,
                                                unsigned number = 1);

// The job's body, for install_modpack. The error is the text the page is given.
Result<ModpackInstallResult> run_modpack_install(const Settings& settings, const EventSink& app, std::string_view slug,
                                                 std::string_view job_id, RunningJob& job,
                                                 const InstallOptions& options = {});

}  // namespace tarnwick::modpack
