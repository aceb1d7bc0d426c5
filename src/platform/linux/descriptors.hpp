// Small steps on open descriptors shared by the Linux file code.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/files.hpp"

namespace tarnwick::platform {

// Writes all of `bytes` to `fd`, again after an interruption; a write that stores nothing counts
// as failed. The error is the system's description.
Result<void> write_all(int fd, std::string_view bytes);

// The names in a folder already held open (it stays open), as folder_entry_names gives them, so
// a caller that opened it without following a link lists exactly that folder.
std::expected<std::vector<std::string>, FolderListingError> folder_entry_names_at(int folder_fd);

}  // namespace tarnwick::platform
