// Reading a whole file into memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace tarnwick {

// The file's bytes; the error is the system's description alone (the caller adds its step).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The most a small record file (an instance's pack metadata or pack index) may hold.
inline constexpr std::size_t kRecordFileLimit = std::size_t{16} << 20;

// A file that someone else may have planted: opened without blocking and without following a
// final link, read only when it is a regular file, and at most `limit` bytes of it. So a FIFO, a
// device or a link (to /dev/zero, or out of the folder) answers at once. Errors: "not a regular
// file", "larger than {limit} bytes", or the system's description.
Result<std::string> read_record_file(const std::filesystem::path& path, std::size_t limit = kRecordFileLimit);

}  // namespace tarnwick
