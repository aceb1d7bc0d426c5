// Where a pack-relative path lands inside an instance folder, and the folder walk that writes
// there without leaving the folder.
//
// The Windows path rules apply on every system (a pack written on Windows must mean the same
// everywhere): "/" and "\" both separate, drive letters, shares and device prefixes are absolute.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tarnwick::modpack {

// The target of a pack-relative path inside `instance`, found from the text alone (nothing is
// looked up on disk). "." components are skipped; the empty path is the instance folder itself.
// Refusals, the path unchanged in the braces:
//   "Refusing absolute path in pack: {}"          C:\x, C:/x, \\server\share, \\?\..., \\.\...
//   "Refusing unsafe path component in pack: {}"  "..", a leading or trailing separator, a last
//                                                component ".", C:x (in any component), a NUL
Result<std::filesystem::path> resolve_pack_path(const std::filesystem::path& instance, std::string_view path);

// The same rule, giving the components below the instance folder.
Result<std::vector<std::string>> pack_path_components(std::string_view path);

// Makes the folders `components` below `instance` (a canonical folder) one at a time and answers
// the last one's canonical path. An existing link is followed only when it leads to a folder
// inside the instance; anything else fails with "{path} leads outside the instance". Other
// errors are the system's message alone.
Result<std::filesystem::path> make_folders_within(const std::filesystem::path& instance,
                                                  const std::vector<std::string>& components);

}  // namespace tarnwick::modpack
