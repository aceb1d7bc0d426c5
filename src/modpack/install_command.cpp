/*
 * Wraps the install pipeline in a job's life: claim the id, run, then turn the outcome into the
 * final event and the answer. The two commands meet only in the cancel mark kept under the job id.
 */
#include "modpack/install_command.hpp"

#include "modpack/install_progress.hpp"
#include "modpack/job_control.hpp"

namespace tarnwick::modpack {

Result<ModpackInstallResult> install_modpack(const Settings& settings, const EventSink& app, std::string_view slug,
                                             std::string_view job_id, const InstallOptions& options) {
    // Claimed first, so a refused second job cannot clear the running one's cancellation.
    auto job = RunningJob::claim(job_id, temporary_archive_name(job_id));
    if (!job) return fail(job.error());
    clear_job_cancel(job_id);
    auto outcome = run_modpack_install(settings, app, slug, job_id, *job, options);
    // Read before the mark is cleared, and ahead of the outcome: a job cancelled just as its
    // install succeeded still answers "cancelled".
    const bool cancelled = is_job_cancelled(job_id);
    clear_job_cancel(job_id);
    if (cancelled) {
        emit_install_progress(app, job_id, Cancelled{});
        return fail("cancelled");
    }
    if (!outcome) return fail(outcome.error());
    emit_install_progress(app, job_id, Done{});
    return outcome;
}

Result<void> cancel_install(std::string_view job_id) {
    mark_job_cancelled(job_id);
    return {};
}

}  // namespace tarnwick::modpack
