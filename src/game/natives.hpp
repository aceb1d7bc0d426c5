// Unpacks the native libraries (.dll, .so, .dylib, .jnilib) of native jars flat into a version's
// natives folder, which the game is given as its library path. Done again on every launch with
// native jars; files of the same name are replaced, later entries and jars winning.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.hpp"

namespace tarnwick::game {

// Each jar in order; the first error ends the task with its text.
Result<void> run_extract_natives_task(const std::vector<std::filesystem::path>& native_jars,
                                      const std::filesystem::path& natives_dir);

// Every entry that is not a folder, not under "META-INF/" and whose name ends (in any case) in a
// native library suffix is written to natives_dir under the last component of its name, so no
// entry can write outside the folder; a last component that is no plain name (".", "..", or one
// starting with a drive, which on Windows would replace the folder) ends the extraction with
// "bad native name {entry}". Each file is written whole to a temporary file and renamed
// into place: a running game of the same version never sees a native library half written.
// Errors: "open native {jar}: {}", "zip native {jar}: {}", "zip entry {index}: {}",
// "bad native name {entry}", "read native {entry}: {}", "write native {destination}: {}".
Result<void> extract_natives_from_jar(const std::filesystem::path& jar, const std::filesystem::path& natives_dir);

// Whether an archive entry is a native library to extract, by the rules above.
bool is_native_library_entry(std::string_view entry_name);

}  // namespace tarnwick::game
