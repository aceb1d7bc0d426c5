/*
 * Ignores SIGXFSZ, so exceeding the file size limit fails with EFBIG.
 */
#include "platform/process_signals.hpp"

#include <csignal>

namespace tarnwick::platform {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tarnwick::platform
