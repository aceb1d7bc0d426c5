// The game's own documents: the version description, the version manifest and the asset index
// (the in-place reader must give what the index record gives, result and message alike), the
// library rules and Maven coordinates, and the command line built from a description, whose
// shown text never holds an access token long enough to be a secret, and shows a short one as
// the mask only where an argument is the token, the rest as the game gets it.
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "game/asset_objects.hpp"
#include "game/cache_paths.hpp"
#include "game/manifest.hpp"
#include "game/rules.hpp"
#include "game/vanilla_install.hpp"
#include "game/version_json.hpp"
#include "json/read.hpp"
#include "launch/launch_arguments.hpp"

namespace {

using namespace tarnwick;
using fuzzing::as_text;

// Must stay long enough to count as a secret, since the search for it in the shown command line
// holds only for such tokens, and must not occur in the fixed paths or names used below.
constexpr std::string_view kToken = "fuzz.access-token.5fd3c0a9e1b7";
// Tokens too short to be searched for: each is a letter or word that command lines are full of.
constexpr std::string_view kShortTokens[] = {"a", "0", "-", "java", "fifteen-chars-x"};
// All three are tried on every input, whatever system the fuzzer runs on.
constexpr game::OsName kSystems[] = {game::OsName::osx, game::OsName::linux, game::OsName::windows};

void check_asset_index(std::string_view input) {
    const auto record = json::parse_json_record<game::AssetIndex>(input);
    const auto objects = game::read_asset_objects(std::string(input));
    // Agreement on success is settled first, so that objects.error() is read below only when both
    // readers failed.
    FUZZ_CHECK(record.has_value() == objects.has_value(), input);
    if (!record) {
        FUZZ_CHECK(record.error() == objects.error(), input);
        return;
    }
    const auto& entries = objects->entries();
    // Equal sizes keep the indexed walk below in range. A name repeated in the document must
    // therefore count the same way in both readers.
    FUZZ_CHECK(entries.size() == record->objects.size(), input);
    std::size_t at = 0;
    for (const auto& [name, object] : record->objects) {
        const auto& entry = entries[at++];
        // Entries are matched by position, so the in-place reader must also list them in the
        // record's iteration order.
        FUZZ_CHECK(entry.name == name && entry.hash == object.hash && entry.size == object.size, input);
    }
}

void check_manifest(std::string_view input) {
    const auto manifest = json::parse_json_record<game::VersionManifest>(input);
    if (!manifest) return;
    for (const auto& entry : manifest->versions) {
        const auto* found = game::find_manifest_version(*manifest, entry.id);
        // Ids may repeat, and the lookup must give the first. With ids a, b, a, the entry at index
        // 0 forces the lookup of a to index 0, which is also accepted for index 2. Comparing
        // addresses works because both point into the same list.
        FUZZ_CHECK(found != nullptr && found->id == entry.id && found <= &entry, input);
    }
}

void check_library(const game::Library& library, std::string_view input) {
    for (const auto os : kSystems) {
        const auto selected = game::select_library_artifact(library, os);
        // Rules that refuse this system must leave nothing selected, neither a plain artifact nor
        // a native one.
        if (library.rules && !game::evaluate_rules(*library.rules, os)) FUZZ_CHECK(!selected, input);
        if (selected && selected->native)
            FUZZ_CHECK(library.natives && library.natives->contains(std::string(game::os_name_text(os))), input);
    }
    const auto maven = game::resolve_maven_path(library.name);
    const auto checked = game::checked_relative_path(maven, "library path");
    // The library name comes from the input and may spell out parent steps or an absolute path.
    // Joining an absolute path would replace /libraries altogether, so this catches that as well
    // as "..". A refused path is an equally good outcome.
    if (checked)
        FUZZ_CHECK(fuzzing::lexically_within(std::filesystem::path("/libraries") / *checked, "/libraries"), input);
}

void check_short_tokens(const game::VersionJson& version, const game::LaunchPlan& plan, game::OsName os,
                        const std::string& class_path, std::string_view input) {
    for (const auto token : kShortTokens) {
        const auto player = launch::launch_identity("Steve", "00000000-0000-0000-0000-000000000001",
                                                    std::string(token));
        const auto map = launch::build_placeholder_map(plan, "/instances/one", player, class_path, "client",
                                                       "/cache/libraries", os);
        const auto command = launch::build_launch_command(launch::build_version_arguments(version, os, map), plan, map,
                                                          class_path, 2048, "java", std::string(token));
        std::string expected = "java";
        // Only an argument equal to the whole token is masked. With token "a", the argument "a"
        // becomes "***" while "data" stays. The leading program name is not an argument, so it
        // stays "java" even when the token is "java".
        for (const auto& argument : command.arguments) expected += " " + (argument == token ? "***" : argument);
        FUZZ_CHECK(command.shown == lossy_utf8(expected), input);
    }
}

void check_command_line(const game::VersionJson& version, std::string_view input) {
    // Only the version varies with the input; the paths and the player are fixed, so a failure
    // comes from the description.
    game::LaunchPlan plan;
    plan.version_json = version;
    plan.version_id = version.id;
    plan.client_jar = "/cache/versions/v/v.jar";
    plan.classpath = {"/cache/libraries/a.jar", plan.client_jar};
    plan.natives_dir = "/cache/versions/v/natives";
    plan.assets_dir = "/cache/assets";
    // The same token goes into the player, whose values fill the placeholders, and later into the
    // command builder, which masks it. With two different values the masking would look for text
    // that is not there.
    const auto player = launch::launch_identity("Steve", "00000000-0000-0000-0000-000000000001", std::string(kToken));
    for (const auto os : kSystems) {
        // Built anew for each system, as the class path text, the placeholder values and the
        // arguments chosen by rules all depend on it.
        const auto class_path = launch::class_path_text(plan.classpath, os);
        const auto map = launch::build_placeholder_map(plan, "/instances/one", player, class_path, "client",
                                                       "/cache/libraries", os);
        auto arguments = launch::build_version_arguments(version, os, map);
        const auto command = launch::build_launch_command(std::move(arguments), plan, map, class_path, 2048, "java",
                                                          std::string(kToken));
        // Searches the whole line, so a token embedded in a longer argument counts too.
        FUZZ_CHECK(command.shown.find(kToken) == std::string::npos, input);
        const auto shown = launch::utf8_prefix_characters(command.shown, launch::kResultCommandCharacters);
        FUZZ_CHECK(command.shown.starts_with(shown), input);
        // The shortened text can be held to valid UTF-8 only when the full text was valid; then a
        // failure means the cut fell inside a character.
        if (is_valid_utf8(command.shown)) FUZZ_CHECK(is_valid_utf8(shown), input);
        check_short_tokens(version, plan, os, class_path, input);
    }
    if (version.minecraft_arguments) {
        // Runs of white space must not yield empty words: "a", two spaces and "b" give just two
        // words.
        for (const auto word : launch::split_at_white_space(*version.minecraft_arguments))
            FUZZ_CHECK(!word.empty() && word.find_first_of(" \t\r\n\f\v") == std::string_view::npos, input);
    }
}

void check_version(std::string_view input) {
    const auto version = game::load_version_json(input);
    if (!version) {
        // Whatever the input, a refusal must name its stage, either parsing or shape. There is no
        // version to check after that.
        FUZZ_CHECK(version.error().starts_with("version json parse: ") ||
                       version.error().starts_with("version json shape: "),
                   input);
        return;
    }
    for (const auto& library : version->libraries) check_library(library, input);
    check_command_line(*version, input);
}

}  // namespace

// Every checker gets the same untouched bytes, with no byte set aside to choose between them, so a
// real document can serve directly as a seed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = as_text(data, size);
    check_asset_index(input);
    check_manifest(input);
    check_version(input);
    // A placeholder text with no map entry is copied as written.
    FUZZ_CHECK(launch::substitute_placeholders(input, {}) == input, input);
    return 0;
}
