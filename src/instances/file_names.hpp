// Rules for names and relative paths that come from users, packs and services. Instance folders
// must keep names that are valid on Windows too, so the Windows rules apply on every system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/relative_paths.hpp"
#include "common/result.hpp"

namespace tarnwick::instances {

// The longest file name, in bytes, that every system the launcher runs on accepts.
inline constexpr std::size_t kFileNameLimit = 255;

// Windows file-name rules with an empty replacement and a 255-byte limit, in this order:
// removes / ? < > \ : * | " and the control characters U+0000-U+001F and U+0080-U+009F; a name of
// dots only becomes empty; a reserved device name (con, prn, aux, nul, com0-9, lpt0-9, any case,
// alone or followed by a dot and anything) becomes empty; the trailing run of dots and blanks is
// removed; the result is cut to at most 255 bytes at a character boundary.
std::string sanitize_file_name(std::string_view name);

// Path styles for texts that name places on disk. Windows paths have drive letters, shares and
// two separators; POSIX paths have only "/".
enum class PathStyle { windows, posix };

#if defined(_WIN32)
inline constexpr PathStyle host_path_style = PathStyle::windows;
#else
inline constexpr PathStyle host_path_style = PathStyle::posix;
#endif

// Whether the text is an absolute path in that style. Windows: a drive letter, colon and
// separator; a share (two separators, server, separator, share name); or an extended-length or
// device prefix (two separators, "?" or ".", a separator). Both slashes separate there.
bool is_absolute_path_text(std::string_view text, PathStyle style);

// Why a path meant to be relative to an instance folder was refused.
enum class RelativePathRefusal {
    absolute,  // a drive with a separator, a share, or a device or extended-length prefix
    unsafe,    // a leading separator, "..", a drive prefix without a separator (in the components
               // `DriveNames` names), a NUL
};

// The components of a path relative to an instance folder, by the relative-path rule of
// common/relative_paths.hpp ("/" and "\" both separate on every system; empty and "." components
// are skipped, so "" and "./." give no component at all), with the Windows absolute forms told
// apart from the other refusals. Nothing is looked up on disk.
std::expected<std::vector<std::string>, RelativePathRefusal> split_relative_path(
    std::string_view text, DriveNames drives = DriveNames::refused);

// The rule for a mod path: split_relative_path with a drive refused only in the first component
// (so "mods/a:b.jar", a name the mods folder can hold, passes), and the texts the page shows:
//   "mod_path must be relative to the instance"  absolute
//   "mod_path contains unsafe component"         unsafe
// Its components are joined to the instance with path_below.
Result<std::vector<std::string>> relative_path_components(std::string_view text);

// `folder` with `names` below it, joined as one relative path ("./" first when the first name
// starts like a drive). Joined one name at a time, a name such as "a:b.jar" would on Windows be
// read as a drive and replace the folder; inside one relative path only a leading one is.
std::filesystem::path path_below(const std::filesystem::path& folder, const std::vector<std::string>& names);

// The last component of a path text by the style's separators, ignoring trailing separators and
// "." components; none when there is none or it is "..".
std::optional<std::string> last_path_component(std::string_view text, PathStyle style);

}  // namespace tarnwick::instances
