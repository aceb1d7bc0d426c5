// What an interrupted run left behind (a kill -9, a window closed mid-download): temporary files
// that never became the file they were meant to be. A later run sweeps a folder before it writes
// there again. Only names of the launcher's own making count, and only files nobody has written
// for a good while and nobody holds, so what another launcher process is writing or reading right
// now is never touched.
//
// POSIX: the folder is opened without following a link and read once (not below it); a candidate
// is looked at with fstatat(AT_SYMLINK_NOFOLLOW), must be a regular file whose modification time
// is old enough, and is removed only while this process holds flock(LOCK_EX|LOCK_NB) on it.
// Windows would use FindFirstFileW and a file opened with no sharing (a file in use refuses it).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tarnwick::platform {

// Long past anything a live writer leaves between two writes: every request has a deadline of a
// minute, and a writer touches its file with each piece.
inline constexpr std::chrono::seconds kStaleFileAge = std::chrono::minutes(10);

// Removes from `folder` itself each regular file whose name `is_ours` accepts, last modified
// more than `older_than` ago and locked by no process. Links, folders and the rest stay. Best
// effort: a folder that cannot be read or a file that cannot be removed is left as it is.
// Answers how many files went.
std::size_t sweep_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_ours,
                              std::chrono::seconds older_than = kStaleFileAge);

// The launcher's own temporary files of writes into `folder` (is_launcher_temporary_name).
std::size_t sweep_stale_temporaries(const std::filesystem::path& folder,
                                    std::chrono::seconds older_than = kStaleFileAge);

// The temporary files of writes of `name` into `folder` (".{name}.tmp-{16 hex}"), as
// sweep_stale_files takes them. With no age (zero), every one, however new: only for a caller
// that holds the lock under which every write of `name` is made, so that each one there is the
// leftover of a writer that is gone.
std::size_t remove_temporaries_of(const std::filesystem::path& folder, std::string_view name,
                                  std::chrono::seconds older_than = std::chrono::seconds(0));

}  // namespace tarnwick::platform
