// Which libraries and conditional arguments apply to a system, and where a Maven coordinate's
// file lies. Pure functions: the system is a parameter, so every OS can be decided (and tested)
// on any machine; the running program passes running_os().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/version_json.hpp"

namespace tarnwick::game {

// The systems the version descriptions name, in the descriptions' own spelling.
enum class OsName { osx, linux, windows };

std::string_view os_name_text(OsName os);  // "osx", "linux", "windows"

// The system this program runs on, and its processor in the descriptions' spelling
// ("x86_64", "x86", "arm64"; the build's own name for anything else).
OsName running_os();
std::string_view running_arch();

// True when the rules allow the system. An empty list allows; otherwise the answer starts as
// "not allowed" and every rule that applies sets it ("allow") or clears it ("disallow"), other
// actions change nothing, so the last applying allow or disallow decides. A rule applies when its
// `os.name` (if any) equals the OS text exactly and none of its `features` is true: no feature is
// ever present here. `os.arch` and `os.version` are not compared, for libraries as for
// conditional arguments.
bool evaluate_rules(const std::vector<Rule>& rules, OsName os);

struct SelectedArtifact {
    LibraryArtifact artifact;
    bool native = false;  // a native classifier jar to extract, not a class-path entry
};

// The library's download for the system: nothing when its rules deny it; its `natives` classifier
// for the OS (used as written) when the downloads hold it, as a native jar; else its own artifact
// as a class-path entry; else nothing.
std::optional<SelectedArtifact> select_library_artifact(const Library& library, OsName os);

// "group:artifact:version[:classifier]" -> "group/path/artifact/version/artifact-version[-classifier].jar".
// Fewer than three parts: the coordinate with ":" replaced by "/". Parts after the fourth are
// ignored; nothing is validated (callers joining it to a folder use checked_relative_path).
std::string resolve_maven_path(std::string_view coordinate);

}  // namespace tarnwick::game
