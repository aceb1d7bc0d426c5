// The Java command line of a launch: the placeholder map of one launch, the substitution of
// "${name}" placeholders in argument templates, the version's own JVM and game arguments, the
// launcher's heap, collector and brand flags, the native-library path, the class path and the
// main class. The command text shown to the user masks the access token.
//
// Pure functions: the operating system is a parameter (its rules decide conditional arguments,
// and it separates class path entries with ';' on Windows and ':' elsewhere).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/rules.hpp"
#include "game/vanilla_install.hpp"
#include "game/version_json.hpp"

namespace tarnwick::launch {

using PlaceholderMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kTokenMask = "***";
inline constexpr std::string_view kLauncherBrand = "tarnwick";
inline constexpr std::string_view kLauncherName = "TarnwickLauncher";
inline constexpr std::string_view kLauncherVersion = "0.1.0";

// How much of the command text the "Spawning: {}" line shows (bytes) and the result carries
// (characters).
inline constexpr std::size_t kSpawningLineBytes = 280;
inline constexpr std::size_t kResultCommandCharacters = 800;

char class_path_separator(game::OsName os);

// The words of a text split at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// The class path entries, in order, joined by the system's separator. Like every path the
// game is given, each entry keeps its own bytes (path_argument), also where they are not UTF-8.
std::string class_path_text(const std::vector<std::filesystem::path>& entries, game::OsName os);

// The player's values with the launch defaults applied: "Player", the zero UUID, the token "0";
// the user type is "legacy" without a token and "msa" with one (even an empty one).
struct PlayerIdentity {
    std::string player_name;
    std::string uuid;
    std::string access_token;
    std::string user_type;
};
PlayerIdentity launch_identity(const std::optional<std::string>& username, const std::optional<std::string>& uuid,
                               const std::optional<std::string>& access_token);

// The placeholders of one launch; the folders are the paths' own bytes (path_argument), so
// the game finds them whatever their names. The UUID loses its '-' characters here. Installed loader
// profiles also name the shared libraries folder (`library_directory`) and the system's class
// path separator (`classpath_separator`) in their JVM arguments (a module path, for one).
PlaceholderMap build_placeholder_map(const game::LaunchPlan& plan, const std::filesystem::path& instance_path,
                                     const PlayerIdentity& player, std::string_view class_path,
                                     std::string_view client_id, const std::filesystem::path& libraries_dir,
                                     game::OsName os);

// Replaces every "${name}" whose name the map holds; anything else is copied as written, and a
// substituted value is never scanned again.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map);

struct VersionArguments {
    std::vector<std::string> jvm;
    std::vector<std::string> game;
};

// Appends what one argument entry contributes: a text always, a conditional one when its rules
// allow `os` (its values in order).
void push_argument_entry(const game::ArgumentEntry& entry, game::OsName os, const PlaceholderMap& map,
                         std::vector<std::string>& list);

// The version's own lists (`arguments`, else the words of `minecraftArguments` as game
// arguments); an empty JVM list gets the native-library path and the class path.
VersionArguments build_version_arguments(const game::VersionJson& version, game::OsName os, const PlaceholderMap& map);

struct LaunchCommand {
    std::vector<std::string> arguments;  // everything after the executable; holds the real token
    std::string shown;                   // executable and arguments joined by blanks, as UTF-8
                                         // (what is not becomes U+FFFD), token masked where it
                                         // stands (masked_command_text)
};

LaunchCommand build_launch_command(VersionArguments version_arguments, const game::LaunchPlan& plan,
                                   const PlaceholderMap& map, std::string_view class_path, std::uint32_t heap_mb,
                                   std::string_view java, const std::optional<std::string>& access_token);

// Every occurrence of a non-empty secret replaced by the mask.
std::string mask_secret(std::string_view text, const std::optional<std::string>& secret);

// A token shorter than this (characters) is not searched for in free text: a cached "a", "0" or
// "java" masked wherever it appears would mask every such letter of the command and the
// console. A real game token is hundreds of characters long.
inline constexpr std::size_t kSecretMinCharacters = 16;

// The token as free text (the game's console, the command beyond the token's own argument) is
// masked for: the token itself when it has at least kSecretMinCharacters characters, else none.
std::optional<std::string> secret_in_free_text(const std::optional<std::string>& token);

// The command text shown for `java` and `arguments`: every argument that is the (non-empty) token
// shown as the mask, and a token long enough to be a secret (secret_in_free_text) also masked
// wherever else it appears.
std::string masked_command_text(std::string_view java, const std::vector<std::string>& arguments,
                                const std::optional<std::string>& token);

// The first `characters` characters (Unicode scalar values).
std::string_view utf8_prefix_characters(std::string_view text, std::size_t characters);

}  // namespace tarnwick::launch
