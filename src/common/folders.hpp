// Making a folder and every missing parent, with the step's "mkdir …" prefix on failure.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace tarnwick {

// Nothing to do when the folder exists. Error: "{step}: {system message}", e.g. step
// "mkdir libraries".
Result<void> make_folders(const std::filesystem::path& folder, std::string_view step);

}  // namespace tarnwick
