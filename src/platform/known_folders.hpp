// The user's standard folders. Each lookup is made afresh at every call and answers none when
// the system has no such folder for the user; nothing is created or tested for existence except
// where noted.
//
// Windows: SHGetKnownFolderPath with FOLDERID_RoamingAppData and FOLDERID_Profile (no flags, the
// default user, the buffer released with CoTaskMemFree either way); GetTempPathW for the
// temporary folder. The environment lookup is not used there.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/environment.hpp"

namespace tarnwick::platform {

// Per-user application data that follows the user (Linux: $XDG_DATA_HOME when it is an absolute
// path, else the user profile folder followed by ".local/share").
std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentLookup& environment = real_environment());

// The user's home (Linux: $HOME when it is an absolute path, else the home folder of the user's
// passwd entry).
std::optional<std::filesystem::path> user_profile_folder(const EnvironmentLookup& environment = real_environment());

// A folder for short-lived files (Linux: $TMPDIR when it is an absolute path naming a folder,
// else /tmp when that is a folder).
std::optional<std::filesystem::path> temporary_folder(const EnvironmentLookup& environment = real_environment());

}  // namespace tarnwick::platform
