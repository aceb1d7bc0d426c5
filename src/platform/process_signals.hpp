// Signals whose default action would end the whole process for what is the failure of one step.
//
// POSIX: SIGXFSZ is ignored, so a write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG
// and the step that wrote reports it and removes its temporary file, instead of the process
// dying with the file left behind. Child processes start with default handling all the same
// (platform/child_process). Windows has no such signal: the call does nothing there.
#pragma once

namespace tarnwick::platform {

// Called once at the start of a program, before any thread is started.
void ignore_file_size_signal();

}  // namespace tarnwick::platform
