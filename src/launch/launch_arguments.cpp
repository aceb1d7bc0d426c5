/*
 * Turns a launch plan and the player's values into the argument list for Java and a masked text of
 * it for display. The class path text and the player identity feed the placeholder map; the map
 * fills the templates of the version's own arguments; build_launch_command then adds the plan's
 * extra arguments, the launcher's flags, the main class and the game arguments, in that order. The
 * functions share no changing state, so the caller must pass the same map and class path through
 * all steps for the parts to agree.
 */
#include "launch/launch_arguments.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.hpp"

namespace tarnwick::launch {
namespace {

// The dashes are removed when the placeholder map is built, so the game receives 32 zeros.
constexpr std::string_view kZeroUuid = "00000000-0000-0000-0000-000000000000";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence starting at `at` and its code point; a broken sequence counts
// as one byte (no white space is ever found in one).
std::pair<std::size_t, char32_t> decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text advances by one byte, which keeps later reads
    // inside the text.
    if (at + length > text.size()) return {1, 0xFFFD};
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. E3 80 80 starts as 3 and, with six bits added twice, becomes 0x3000.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        // Advancing by one byte, not by the promised length, lets the scan look at the offending
        // byte again: in C3 20 the blank still separates words.
        if (!is_continuation(byte)) return {1, 0xFFFD};
        code = (code << 6) | (byte & 0x3F);
    }
    return {length, code};
}

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t c) {
    // The no-break spaces U+00A0 and U+202F are included, so words split there too; the zero-width
    // space U+200B lies just outside the range.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Each text becomes exactly one argument, whatever blanks its substituted values contain.
void push_substituted(const game::ArgumentValue& value, const PlaceholderMap& map, std::vector<std::string>& list) {
    if (const auto* single = std::get_if<std::string>(&value.value)) {
        list.push_back(substitute_placeholders(*single, map));
        return;
    }
    for (const auto& text : std::get<std::vector<std::string>>(value.value)) {
        list.push_back(substitute_placeholders(text, map));
    }
}

const std::string& map_value(const PlaceholderMap& map, std::string_view name) {
    // Static, so that the returned reference stays valid when the name is missing. A found value
    // refers into the map and lives as long as its entry.
    static const std::string none;
    auto found = map.find(name);
    return found == map.end() ? none : found->second;
}

}  // namespace

char class_path_separator(game::OsName os) { return os == game::OsName::windows ? ';' : ':'; }

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    // A word is remembered by its starting byte and cut out when white space follows, so " --a  b"
    // gives "--a" and "b". The words are views into the text, which must outlive them.
    std::size_t at = 0, word_start = 0;
    bool in_word = false;
    while (at < text.size()) {
        const auto [length, code] = decode_at(text, at);
        if (is_unicode_white_space(code)) {
            if (in_word) words.push_back(text.substr(word_start, at - word_start));
            in_word = false;
        } else if (!in_word) {
            word_start = at;
            in_word = true;
        }
        at += length;
    }
    // A word that runs to the end of the text has no white space after it to close it.
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

std::string class_path_text(const std::vector<std::filesystem::path>& entries, game::OsName os) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += class_path_separator(os);
        text += path_argument(entries[i]);
    }
    return text;
}

PlayerIdentity launch_identity(const std::optional<std::string>& username, const std::optional<std::string>& uuid,
                               const std::optional<std::string>& access_token) {
    PlayerIdentity player;
    // For the name, the UUID and the token, an empty value is treated like a missing one. The user
    // type below looks only at whether a token was given.
    player.player_name = username && !username->empty() ? *username : "Player";
    player.uuid = uuid && !uuid->empty() ? *uuid : std::string(kZeroUuid);
    player.access_token = access_token && !access_token->empty() ? *access_token : "0";
    player.user_type = access_token ? "msa" : "legacy";
    return player;
}

PlaceholderMap build_placeholder_map(const game::LaunchPlan& plan, const std::filesystem::path& instance_path,
                                     const PlayerIdentity& player, std::string_view class_path,
                                     std::string_view client_id, const std::filesystem::path& libraries_dir,
                                     game::OsName os) {
    std::string uuid = player.uuid;
    // Works on a copy, so the player's own UUID keeps its dashes.
    std::erase(uuid, '-');
    const std::string assets = path_argument(plan.assets_dir);
    const auto& version = plan.version_json;
    // A name without an entry here reaches the game as the literal "${name}", so a newly needed
    // placeholder has to be added to this list.
    return PlaceholderMap{
        {"auth_player_name", player.player_name},
        {"version_name", version.id},
        {"game_directory", path_argument(instance_path)},
        {"assets_root", assets},
        {"game_assets", assets},
        {"assets_index_name", version.assets},
        {"auth_uuid", uuid},
        {"auth_access_token", player.access_token},
        {"clientid", std::string(client_id)},
        {"auth_xuid", "0"},
        {"user_type", player.user_type},
        {"version_type", version.type.value_or("release")},
        {"natives_directory", path_argument(plan.natives_dir)},
        {"classpath", std::string(class_path)},
        {"launcher_name", std::string(kLauncherName)},
        {"launcher_version", std::string(kLauncherVersion)},
        {"user_properties", "{}"},
        {"resolution_width", "1280"},
        {"resolution_height", "720"},
        {"library_directory", path_argument(libraries_dir)},
        {"classpath_separator", std::string(1, class_path_separator(os))},
    };
}

std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find("${", at);
        if (open == std::string_view::npos) break;
        // The name runs to the first '}', even across another "${": "${a${b}" is looked up as
        // "a${b" and, if unknown, copied whole without trying "b".
        const auto close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;  // the rest stays as written
        result.append(text.substr(at, open - at));
        const auto name = text.substr(open + 2, close - open - 2);
        auto found = map.find(name);
        if (found != map.end()) result += found->second;
        else result.append(text.substr(open, close - open + 1));
        // Continues after the placeholder in the source text, not in the result, so a value that
        // itself contains "${" cannot trigger another substitution.
        at = close + 1;
    }
    // Copies what follows the last complete placeholder, including an unclosed "${". At the very
    // end of the text this appends nothing.
    result.append(text.substr(at));
    return result;
}

void push_argument_entry(const game::ArgumentEntry& entry, game::OsName os, const PlaceholderMap& map,
                         std::vector<std::string>& list) {
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
        list.push_back(substitute_placeholders(*text, map));
        return;
    }
    const auto& conditional = std::get<game::ConditionalArg>(entry.value);
    // Only the system's name decides an argument's rules.
    if (game::evaluate_rules(conditional.rules, os)) push_substituted(conditional.value, map, list);
}

VersionArguments build_version_arguments(const game::VersionJson& version, game::OsName os, const PlaceholderMap& map) {
    VersionArguments lists;
    // The presence of the newer form decides, even if its lists are empty; the single-string form
    // is then not read.
    if (version.arguments) {
        for (const auto& entry : version.arguments->jvm) push_argument_entry(entry, os, map, lists.jvm);
        for (const auto& entry : version.arguments->game) push_argument_entry(entry, os, map, lists.game);
    } else if (version.minecraft_arguments) {
        // Splitting comes before substitution, so a folder such as "/my games" put in for a
        // placeholder stays one argument.
        for (auto word : split_at_white_space(*version.minecraft_arguments)) {
            lists.game.push_back(substitute_placeholders(word, map));
        }
    }
    // Also reached when rules refused every JVM entry. The flags added here are found again by
    // build_launch_command, which then does not add its own.
    if (lists.jvm.empty()) {
        lists.jvm.push_back("-Djava.library.path=" + map_value(map, "natives_directory"));
        lists.jvm.push_back("-cp");
        lists.jvm.push_back(map_value(map, "classpath"));
    }
    return lists;
}

LaunchCommand build_launch_command(VersionArguments version_arguments, const game::LaunchPlan& plan,
                                   const PlaceholderMap& map, std::string_view class_path, std::uint32_t heap_mb,
                                   std::string_view java, const std::optional<std::string>& access_token) {
    auto& jvm = version_arguments.jvm;
    auto& game_arguments = version_arguments.game;
    // The plan's extra arguments follow the version's own and precede the launcher's flags.
    // HotSpot uses the last of repeated heap options, so heap_mb overrides an -Xmx given here.
    for (const auto& text : plan.extra_jvm_args) jvm.push_back(substitute_placeholders(text, map));
    for (const auto& text : plan.extra_game_args) game_arguments.push_back(substitute_placeholders(text, map));

    std::vector<std::string> arguments = std::move(jvm);
    arguments.push_back(fmt::format("-Xmx{}m", heap_mb));
    // The starting heap is capped at 2048 MB and never exceeds the maximum, which a JVM would
    // refuse: 8192 gives -Xmx8192m with -Xms2048m, while 1024 gives 1024 for both.
    arguments.push_back(fmt::format("-Xms{}m", std::min<std::uint32_t>(heap_mb, 2048)));
    arguments.push_back("-XX:+UnlockExperimentalVMOptions");
    arguments.push_back("-XX:+UseG1GC");
    arguments.push_back(fmt::format("-Dminecraft.launcher.brand={}", kLauncherBrand));
    arguments.push_back(fmt::format("-Dminecraft.launcher.version={}", kLauncherVersion));

    // Checked once all JVM arguments are together, so a flag from the version or from the plan's
    // extras suppresses the default. The folder is part of the same argument, hence the prefix
    // test; the class path follows "-cp" as an argument of its own, so that flag is compared
    // whole.
    const bool has_library_path = std::ranges::any_of(arguments, [](const std::string& argument) {
        return argument.starts_with("-Djava.library.path=");
    });
    const bool has_class_path = std::ranges::find(arguments, "-cp") != arguments.end();
    if (!has_library_path)
        arguments.insert(arguments.begin(), "-Djava.library.path=" + path_argument(plan.natives_dir));
    if (!has_class_path) {
        arguments.push_back("-cp");
        arguments.push_back(std::string(class_path));
    }
    // Java hands everything after the main class to the program, so all JVM options must be in the
    // list before this point and the game arguments after it.
    arguments.push_back(plan.main_class_override.value_or(plan.version_json.main_class));
    std::ranges::move(game_arguments, std::back_inserter(arguments));

    // Must be built before the return moves the arguments away, or it would read an emptied list.
    std::string shown = masked_command_text(java, arguments, access_token);
    return LaunchCommand{std::move(arguments), std::move(shown)};
}

std::string mask_secret(std::string_view text, const std::optional<std::string>& secret) {
    // An empty secret would match at every position without moving forward, and the loop below
    // would not end.
    if (!secret || secret->empty()) return std::string(text);
    std::string result;
    std::size_t at = 0;
    // Each search resumes behind the previous match, so matches do not overlap: masking KEY in
    // "a=KEY;b=KEY" gives "a=***;b=***".
    for (auto found = text.find(*secret); found != std::string_view::npos; found = text.find(*secret, at)) {
        result.append(text.substr(at, found - at));
        result += kTokenMask;
        at = found + secret->size();
    }
    result.append(text.substr(at));
    return result;
}

std::optional<std::string> secret_in_free_text(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    // Counts the bytes that are not UTF-8 continuation bytes, which is the number of characters:
    // fifteen two-byte letters are 30 bytes but count as 15, one short of the limit.
    const auto characters = std::ranges::count_if(*token, [](char c) { return (c & 0xC0) != 0x80; });
    if (static_cast<std::size_t>(characters) < kSecretMinCharacters) return std::nullopt;
    return token;
}

std::string masked_command_text(std::string_view java, const std::vector<std::string>& arguments,
                                const std::optional<std::string>& token) {
    std::string shown(java);
    for (const auto& argument : arguments) {
        shown += ' ';
        // Comparing whole arguments masks even a short token where it stands alone: with the token
        // "java", an argument "java" is masked, but the executable's name at the front is not.
        shown += token && !token->empty() && argument == *token ? std::string_view(kTokenMask) : argument;
    }
    // The paths in the arguments are the system's own bytes; the page is shown them as text.
    return mask_secret(lossy_utf8(shown), secret_in_free_text(token));
}

std::string_view utf8_prefix_characters(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    // Steps by whole sequences, so the cut cannot fall inside a valid character: two characters of
    // "aéb" are three bytes. A text with fewer characters is returned whole, and the result is a
    // view into it.
    for (std::size_t count = 0; count < characters && at < text.size(); ++count) at += decode_at(text, at).first;
    return text.substr(0, std::min(at, text.size()));
}

}  // namespace tarnwick::launch
