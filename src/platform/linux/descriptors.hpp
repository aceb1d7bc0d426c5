// Small steps on open descriptors shared by the Linux file code.
#pragma once

#include <string_view>

#include "common/result.hpp"

namespace tarnwick::platform {

// Writes all of `bytes` to `fd`, again after an interruption; a write that stores nothing counts
// as failed. The error is the system's description.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace tarnwick::platform
