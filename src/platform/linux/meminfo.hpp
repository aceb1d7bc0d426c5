// Reading the kernel's memory report (/proc/meminfo).
#pragma once

#include <string_view>

#include "platform/system_figures.hpp"

namespace tarnwick::platform {

// MemTotal and MemAvailable, given in kB, as bytes. Both are 0 unless both lines are present
// and well formed ("Name:", blanks, decimal digits, blanks, "kB") and fit in 64 bits as bytes;
// the first occurrence of a line counts.
MemoryFigures parse_meminfo(std::string_view text);

}  // namespace tarnwick::platform
