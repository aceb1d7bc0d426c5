// The page's two modpack commands. An install ends in exactly one of three ways: the event
// "done" and the ModpackInstallResult; the event "cancelled" and the rejection "cancelled"; or a
// rejection with the failure's text and no final event. The final event is always sent before the
// answer.
#pragma once

#include <string_view>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "modpack/install_pipeline.hpp"

namespace tarnwick::modpack {

// A second install with a job id that is running, or one that would fill the same instance
// folder as a running install, is refused with its own text and sends no final event.
Result<ModpackInstallResult> install_modpack(const Settings& settings, const EventSink& app, std::string_view slug,
                                             std::string_view job_id, const InstallOptions& options = {});

// Marks the job id cancelled; the job stops at its next check point. Never fails.
Result<void> cancel_install(std::string_view job_id);

}  // namespace tarnwick::modpack
