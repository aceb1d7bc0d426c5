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

// A file that someone else may have planted, at `inside` (plain relative components) below
// `folder` (taken as given: the caller has resolved it). No component below `folder` may be a
// link, so neither a linked file nor a linked folder on the way leads the read elsewhere; the
// file is opened without blocking and read only when it is a regular file, at most `limit`
// bytes of it. So a FIFO, a device or a link (to /dev/zero, or out of the folder) answers at
// once. Errors: "not a regular file", "{component} is a link and is not followed" (a folder on
// the way), "larger than {limit} bytes", or the system's description.
Result<std::string> read_record_file(const std::filesystem::path& folder, const std::filesystem::path& inside,
                                     std::size_t limit = kRecordFileLimit);

}  // namespace tarnwick
