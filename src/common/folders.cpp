/*
 * Creates a folder with its parents and words a failure from the caller's step and the system's
 * error.
 */
#include "common/folders.hpp"

#include "common/system_error.hpp"

namespace tarnwick {

Result<void> make_folders(const std::filesystem::path& folder, std::string_view step) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(failure_text(step, error));
    return {};
}

}  // namespace tarnwick
