// The one rule for relative paths that come from packs, services, downloaded metadata and the
// page, before they are joined to a folder. It reads the text alone (nothing is looked up on
// disk) and a path means the same on every system, so the Windows rules apply everywhere: "/"
// and "\" both separate, and a drive ("C:") is refused in any component, since joined to a
// Windows folder on its own "C:x" replaces the folder. Each area words the refusals itself
// (game/cache_paths, instances/file_names, modpack/pack_paths, the launch's pack versions).
#pragma once

#include <expected>
#include <string_view>
#include <vector>

namespace tarnwick {

// Why a relative path was refused. The faults are looked for in this order: a NUL anywhere, then
// a leading separator, then component by component a ".." or a drive (where `DriveNames` refuses
// one); the first one found is the answer.
enum class RelativePathFault {
    nul,     // a NUL byte anywhere
    root,    // it starts with a separator
    climbs,  // a ".." component
    drive,   // a component that starts with a letter and a colon
};

// Whether a component that starts with a drive is a fault: in every component; only in the first
// one that is not "." (for a path whose names are joined to the folder as one relative path,
// where only a leading drive counts as one); or nowhere (a name that is never joined to a folder
// as it stands).
enum class DriveNames { refused, refused_at_start, allowed };

// Whether a component starts with a drive: a letter and a colon ("C:", "c:x").
bool starts_with_drive(std::string_view component);

// The components of `text`, as views into it. Empty and "." components are skipped, so "", "./."
// and "a/./b//" give {}, {} and {"a", "b"}.
std::expected<std::vector<std::string_view>, RelativePathFault> relative_path_parts(
    std::string_view text, DriveNames drives = DriveNames::refused);

// Whether `text` is one plain name, safe to join to a folder as it stands: the rule above finds
// no fault and exactly one component, the whole text. So not empty, not "." or "..", no "/",
// "\" or NUL, and no drive unless `drives` allows it.
bool is_plain_name(std::string_view text, DriveNames drives = DriveNames::refused);

}  // namespace tarnwick
