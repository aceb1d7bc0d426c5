/*
 * Keeps the process-wide tables of cancelled jobs and of the ids, download names and folders in
 * use, all behind one mutex. A job first claims its id and download name together, then its
 * folder, and the destructor of RunningJob gives all of them back. Cancellation marks are
 * separate: no claim or release touches them.
 */
#include "modpack/job_control.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "common/text.hpp"

namespace tarnwick::modpack {
namespace {

// Never destroyed: detached command workers may still look at them while the process exits.
struct JobTables {
    std::mutex mutex;
    std::set<std::string, std::less<>> cancelled;  // CANCELLED_JOBS
    std::set<std::string, std::less<>> running_ids;
    std::set<std::string, std::less<>> download_names;
    std::set<std::string, std::less<>> folders;
};

JobTables& tables() {
    static auto* shared = new JobTables;
    return *shared;
}

}  // namespace

bool is_job_cancelled(std::string_view job_id) {
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    return t.cancelled.contains(job_id);
}

void clear_job_cancel(std::string_view job_id) {
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    if (auto found = t.cancelled.find(job_id); found != t.cancelled.end()) t.cancelled.erase(found);
}

void mark_job_cancelled(std::string_view job_id) {
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    t.cancelled.emplace(job_id);
}

Result<RunningJob> RunningJob::claim(std::string_view job_id, std::string_view download_name) {
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    // Both names are checked before either is stored, so a refusal leaves no claim behind.
    // Different ids can still meet in the file name: "a/b" and "a:b" both become
    // "tarnwick-a_b.mrpack" in temporary_archive_name.
    if (t.running_ids.contains(job_id)) return fail(fmt::format("Install job {} is already running", job_id));
    if (t.download_names.contains(download_name)) {
        return fail(fmt::format("Install job {} would share its download file {} with a running install", job_id,
                                download_name));
    }
    t.running_ids.emplace(job_id);
    t.download_names.emplace(download_name);
    return RunningJob(std::string(job_id), std::string(download_name));
}

RunningJob::RunningJob(std::string job_id, std::string download_name)
    : job_id_(std::move(job_id)), download_name_(std::move(download_name)) {}

RunningJob::RunningJob(RunningJob&& other) noexcept
    : job_id_(std::move(other.job_id_)),
      download_name_(std::move(other.download_name_)),
      folder_(std::move(other.folder_)),
      folder_lock_(std::move(other.folder_lock_)),
      active_(other.active_) {
    // The moved-from job must release nothing. claim relies on this too: its temporary is
    // destroyed while the mutex is still held, and an active one would lock that mutex a second
    // time.
    other.active_ = false;
}

RunningJob::~RunningJob() {
    if (!active_) return;
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    t.running_ids.erase(job_id_);
    t.download_names.erase(download_name_);
    // The lock (and its file) goes while the folder is still claimed here, so no job of this
    // process finds the folder free and its lock still held.
    folder_lock_.reset();
    if (!folder_.empty()) t.folders.erase(folder_);
}

Result<bool> RunningJob::claim_folder(const std::filesystem::path& folder, const std::filesystem::path& lock_file) {
    auto& t = tables();
    const std::lock_guard lock(t.mutex);
    // Only the text is normalized, links are not followed, so two spellings of one folder meet
    // here only if the caller passes the canonical path.
    const auto key = folder.lexically_normal().string();
    if (key == folder_) return true;
    if (t.folders.contains(key)) return false;
    // Taken before the old claim is given up, so a failure leaves the job holding its former
    // folder. The outer result fails for an unusable lock file; an empty inner one means the lock
    // is held elsewhere.
    auto other_processes = platform::FileLock::try_acquire(lock_file, platform::LockFileRemoval::on_release);
    if (!other_processes) {
        return fail(fmt::format("lock instance: {}: {}", path_text(lock_file), other_processes.error()));
    }
    if (!*other_processes) return false;
    if (!folder_.empty()) t.folders.erase(folder_);
    t.folders.insert(key);
    folder_ = key;
    folder_lock_ = std::move(*other_processes);
    return true;
}

}  // namespace tarnwick::modpack
