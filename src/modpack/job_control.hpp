// What ties install jobs together: the cancellation marks (`CANCELLED_JOBS`), and the claims
// that keep two running jobs from sharing a job id, a download file or an instance folder (the
// folder also against installs of other launcher processes).
//
// A mark is added by cancel_install and removed only by clear_job_cancel; a job looks at it at
// its check points. An id that no job uses is marked all the same and stays marked until an
// install with that id starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::modpack {

bool is_job_cancelled(std::string_view job_id);
void clear_job_cancel(std::string_view job_id);
void mark_job_cancelled(std::string_view job_id);

// The claims of one running job, released when it goes.
class RunningJob {
public:
    // Claims the job id and the name of its download file. Errors:
    //   "Install job {} is already running"
    //   "Install job {} would share its download file {} with a running install"
    static Result<RunningJob> claim(std::string_view job_id, std::string_view download_name);

    RunningJob(RunningJob&& other) noexcept;
    RunningJob& operator=(RunningJob&&) = delete;
    ~RunningJob();

    // Claims the instance folder the job fills (one claim per job; a new one gives up the last),
    // in this process and, through the advisory lock on `lock_file`, against every other launcher
    // process; false when another install holds it. The lock file goes when the claim does.
    // Error: "lock instance: {lock file}: {system message}" (a lock file that cannot be used).
    Result<bool> claim_folder(const std::filesystem::path& folder, const std::filesystem::path& lock_file);

private:
    RunningJob(std::string job_id, std::string download_name);

    std::string job_id_;
    std::string download_name_;
    std::string folder_;
    std::optional<platform::FileLock> folder_lock_;
    bool active_ = true;
};

}  // namespace tarnwick::modpack
