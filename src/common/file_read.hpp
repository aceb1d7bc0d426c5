// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace tarnwick {

// The file's bytes; the error is the system's description alone (the caller adds its step).
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarnwick
