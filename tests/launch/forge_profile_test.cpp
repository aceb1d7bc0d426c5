/*
 * Checks the loader profile code without starting a launch: reading a profile, finding version
 * files, working out where each library comes from and goes to, and reducing argument lists to
 * plain strings. Profile texts are written to a temporary file and take the reader's normal path,
 * while libraries and argument lists are parsed straight from JSON literals. Error texts are
 * compared whole, positions included, so a change of wording or of the place where the reader
 * notices a problem fails here. The tests share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "launch/forge_profile.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace tarnwick::testing;

// The temporary folder lives only until the return, so the profile or the error has to be complete
// by then and cannot refer back to the file.
Result<ForgeProfile> read_text(const std::string& text) {
    TempDir folder;
    write_file(folder.path() / "profile.json", text);
    return read_forge_profile(folder.path() / "profile.json");
}

// Splits a JSON list into its elements, the form the flattening takes. A mistake in the literal
// throws and fails the calling test.
std::vector<nlohmann::json> values(const char* list) {
    return nlohmann::json::parse(list).get<std::vector<nlohmann::json>>();
}

TEST(ForgeProfileRead, AWholeProfile) {
    // Mixes what a reader must tolerate: unknown keys at several depths, null for optional fields,
    // and argument entries of types that are no use as arguments.
    auto profile = read_text(R"({
  "id": "1.20.1-forge-47.2.0", "inheritsFrom": null, "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
  "unknown": {"deep": [1, 2]},
  "libraries": [
    {"name": "net.minecraftforge:forge:1.20.1-47.2.0:universal", "extra": true,
     "downloads": {"artifact": {"path": "net/minecraftforge/forge.jar", "url": "", "sha1": "ab", "size": 12, "x": 1}}},
    {"name": "a:b:1", "url": "https://m.example/", "downloads": {"artifact": null}},
    {"name": "c:d:2"}
  ],
  "arguments": {"game": ["--launchTarget", {"value": "x"}], "jvm": [null, 3]},
  "minecraftArguments": null
})");
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(profile->id, "1.20.1-forge-47.2.0");
    EXPECT_EQ(profile->inheritsFrom, std::nullopt);
    EXPECT_EQ(profile->minecraftArguments, std::nullopt);
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(profile->libraries.size(), 3u);
    const auto& artifact = profile->libraries[0].downloads->artifact;
    EXPECT_EQ(artifact->path, "net/minecraftforge/forge.jar");
    // An empty address stays an empty string and does not become an absent one. The library rules
    // further down treat it differently from a library without an artifact.
    EXPECT_EQ(artifact->url, "");
    EXPECT_EQ(artifact->size, 12u);
    // A declared size bounds the library's download; an undeclared one (0 or no artifact) none.
    EXPECT_EQ(forge_library_size(profile->libraries[0]), 12u);
    // This library has a downloads object whose artifact is null, so there is no size to report.
    EXPECT_EQ(forge_library_size(profile->libraries[1]), std::nullopt);
    EXPECT_EQ(profile->libraries[1].downloads->artifact, std::nullopt);
    EXPECT_EQ(profile->libraries[1].url, "https://m.example/");
    // Without the key the whole downloads object is absent, unlike the library before it, where
    // only the artifact inside is.
    EXPECT_EQ(profile->libraries[2].downloads, std::nullopt);
    // Entries are counted as they stand in the file: the null and the number in jvm are kept here
    // and dropped only when the list is flattened.
    EXPECT_EQ(profile->arguments->game.size(), 2u);
    EXPECT_EQ(profile->arguments->jvm.size(), 2u);

    // id and mainClass are the only required keys. Missing libraries become an empty list, while
    // missing arguments stay absent.
    auto minimal = read_text(R"({"id":"x","mainClass":"M"})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_THAT(minimal->libraries, IsEmpty());
    EXPECT_EQ(minimal->arguments, std::nullopt);
    auto no_size = read_text(R"({"id":"x","mainClass":"M","libraries":[{"name":"a","downloads":{"artifact":{}}}]})");
    ASSERT_TRUE(no_size.has_value()) << no_size.error();
    // An undeclared size is stored as 0, and forge_library_size turns that into no size, so a
    // download is not limited to zero bytes.
    EXPECT_EQ(no_size->libraries[0].downloads->artifact->size, 0u);
    EXPECT_EQ(forge_library_size(no_size->libraries[0]), std::nullopt);
}

// A position points at the last character read when the problem was noticed. In
// {"id":"x","id":"y",...} the repeated key ends at column 14, so the duplicate is reported there,
// before its value is read. A missing field is noticed at the closing brace, which for {} is
// column 2. The integer -1 has the right type but is out of range, so it is an invalid value,
// while 1.5 is an invalid type.
TEST(ForgeProfileRead, TheReadersMessagesAndPositions) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `id` at line 1 column 2"},
        {R"({"mainClass":"M"})", "missing field `id` at line 1 column 17"},
        {R"({"id":"x"})", "missing field `mainClass` at line 1 column 10"},
        {R"({"id":"x","mainClass":"M"} x)", "trailing characters at line 1 column 28"},
        {R"({"id":"x","id":"y","mainClass":"M"})", "duplicate field `id` at line 1 column 14"},
        {R"({"id":null,"mainClass":"M"})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":"x","mainClass":"M","libraries":null})",
         "invalid type: null, expected a sequence at line 1 column 42"},
        {R"({"id":"x","mainClass":"M","libraries":["a"]})",
         "invalid type: string \"a\", expected struct ForgeLibrary at line 1 column 42"},
        {"{\"id\":\"x\",\"mainClass\":\"M\",\n\"libraries\":[{}]}", "missing field `name` at line 2 column 15"},
        // A problem inside a library comes before the profile's own missing key.
        {R"({"libraries":[{"name":1}]})", "invalid type: integer `1`, expected a string at line 1 column 23"},
        {R"({"id":"x","mainClass":"M","libraries":[{"name":"a","downloads":"d"}]})",
         "invalid type: string \"d\", expected struct ForgeLibraryDownloads at line 1 column 66"},
        {R"({"id":"x","mainClass":"M","libraries":[{"name":"a","downloads":{"artifact":{"size":-1}}}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 85"},
        {R"({"id":"x","mainClass":"M","libraries":[{"name":"a","downloads":{"artifact":{"size":1.5}}}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 86"},
        {R"({"id":"x","mainClass":"M","libraries":[{"name":"a","downloads":{"artifact":{"size":null}}}]})",
         "invalid type: null, expected u64 at line 1 column 87"},
        {R"({"id":"x","mainClass":"M","arguments":"a"})",
         "invalid type: string \"a\", expected struct ForgeArguments at line 1 column 41"},
        {R"({"id":"x","mainClass":"M","arguments":{"jvm":null}})",
         "invalid type: null, expected a sequence at line 1 column 49"},
        {R"([])", "invalid length 0, expected struct ForgeProfile with 6 elements at line 1 column 2"},
        {R"("profile")", "invalid type: string \"profile\", expected struct ForgeProfile at line 1 column 9"},
    };
    for (const auto& [text, message] : cases) {
        auto profile = read_text(text);
        ASSERT_FALSE(profile.has_value()) << text;
        // Content errors carry the prefix "parse forge profile", while a file that cannot be read
        // at all says "read forge profile", as the two checks after the loop show.
        EXPECT_EQ(profile.error(), "parse forge profile: " + message) << text;
    }

    TempDir folder;
    EXPECT_EQ(read_forge_profile(folder.path() / "absent.json").error(),
              "read forge profile: No such file or directory");
    // A folder exists but is no regular file, and is refused with a text of its own instead of a
    // system error.
    EXPECT_EQ(read_forge_profile(folder.path()).error(), "read forge profile: not a regular file");
}

TEST(ForgeVersionFile, PathsOfBothLoaders) {
    // Folder and file share one name, made of game version, loader and loader version; NeoForge
    // leaves out the game version.
    EXPECT_EQ(forge_version_json_path("/cache", "1.20.1", "47.2.0"),
              "/cache/versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json");
    EXPECT_EQ(neoforge_version_json_path("/cache", "21.1.77"),
              "/cache/versions/neoforge-21.1.77/neoforge-21.1.77.json");
    // An empty version is not refused here: the path is simply built with nothing after the last
    // dash.
    EXPECT_EQ(forge_version_json_path("/cache", "1.20.1", ""), "/cache/versions/1.20.1-forge-/1.20.1-forge-.json");
}

TEST(ForgeLibraryRules, AddressFileAndDigest) {
    struct Case {
        const char* library;
        std::string url;                 // with the default repository "https://forge.example/"
        std::string file;                // below /libs, or the refusal
        std::optional<std::string> sha1;
        // False exactly when an artifact is present but its address is empty or missing. A library
        // without an artifact counts as having an address, since it is fetched from its base.
        bool own_address;
    };
    // The group's dots become folders, then come name and version, and the file is
    // name-version.jar. A fourth part such as natives is added to the file name, giving
    // b-1-natives.jar.
    const std::string coordinate_path = "net/minecraftforge/forge/47/forge-47.jar";
    // Slashes at the end of a base are trimmed before one is added, so both "" and "///" give "/"
    // plus the path, and an empty base does not fall back to the default repository. An artifact's
    // path changes only the file on disk; the address still follows the name. The name evil:..:1
    // would resolve to a place inside /libs, yet it is refused, because a ".." part is enough. A
    // rooted path must be refused since joining it would discard /libs.
    const std::vector<Case> cases{
        {R"({"name":"net.minecraftforge:forge:47"})", "https://forge.example/" + coordinate_path,
         "/libs/" + coordinate_path, std::nullopt, true},
        {R"({"name":"net.minecraftforge:forge:47","url":"https://m.example///"})",
         "https://m.example/" + coordinate_path, "/libs/" + coordinate_path, std::nullopt, true},
        {R"({"name":"net.minecraftforge:forge:47","url":""})", "/" + coordinate_path, "/libs/" + coordinate_path,
         std::nullopt, true},
        {R"({"name":"net.minecraftforge:forge:47","url":"///"})", "/" + coordinate_path, "/libs/" + coordinate_path,
         std::nullopt, true},
        // An artifact address is taken whole; an empty one falls back to the base.
        {R"({"name":"a:b:1","url":"https://base.example","downloads":{"artifact":{"url":"https://x.example/f.jar?q"}}})",
         "https://x.example/f.jar?q", "/libs/a/b/1/b-1.jar", std::nullopt, true},
        {R"({"name":"a:b:1","downloads":{"artifact":{"url":"","path":"own/b.jar","sha1":"AB12"}}})",
         "https://forge.example/a/b/1/b-1.jar", "/libs/own/b.jar", "AB12", false},
        {R"({"name":"a:b:1","downloads":{"artifact":{"path":"own/b.jar"}}})", "https://forge.example/a/b/1/b-1.jar",
         "/libs/own/b.jar", std::nullopt, false},
        {R"({"name":"a:b:1","downloads":{}})", "https://forge.example/a/b/1/b-1.jar", "/libs/a/b/1/b-1.jar",
         std::nullopt, true},
        {R"({"name":"a:b:1:natives"})", "https://forge.example/a/b/1/b-1-natives.jar", "/libs/a/b/1/b-1-natives.jar",
         std::nullopt, true},
        // Downloaded names never lead out of the libraries folder.
        {R"({"name":"a:b:1","downloads":{"artifact":{"path":""}}})", "https://forge.example/a/b/1/b-1.jar",
         "refused forge library path \"\": it is empty", std::nullopt, false},
        {R"({"name":"a:b:1","downloads":{"artifact":{"path":"../../etc/b.jar"}}})",
         "https://forge.example/a/b/1/b-1.jar",
         "refused forge library path \"../../etc/b.jar\": it leads out of its folder", std::nullopt, false},
        {R"({"name":"a:b:1","downloads":{"artifact":{"path":"/etc/b.jar"}}})", "https://forge.example/a/b/1/b-1.jar",
         "refused forge library path \"/etc/b.jar\": it starts at a root", std::nullopt, false},
        {R"({"name":"evil:..:1"})", "https://forge.example/evil/../1/..-1.jar",
         "refused forge library path \"evil/../1/..-1.jar\": it leads out of its folder", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Parses one library with the record reader, so the cases need no profile around them.
        auto library = json::parse_json_record<ForgeLibrary>(c.library);
        ASSERT_TRUE(library.has_value()) << c.library << ": " << library.error();
        EXPECT_EQ(forge_library_url(*library, "https://forge.example/"), c.url) << c.library;
        auto file = forge_library_path("/libs", *library);
        // One column holds either outcome: the path when it is accepted, the refusal text when it
        // is not.
        EXPECT_EQ(file ? file->string() : file.error(), c.file) << c.library;
        // The digest is passed on as written, so AB12 keeps its capitals.
        EXPECT_EQ(forge_library_sha1(*library), c.sha1) << c.library;
        EXPECT_EQ(forge_library_has_download_url(*library), c.own_address) << c.library;
    }
}

TEST(FlattenProfileArguments, RulesAndValueShapes) {
    // Strings are kept as they are, and an object gives its value if its rules allow it. From a
    // list of values only the strings survive, so ["Y", 3, "Z"] gives Y and Z. A rule without an
    // action, a rule that is plain text, an os name that is a number and a feature condition all
    // fail to allow. Rules that are empty or not a list set no condition at all. Numbers, null,
    // true and nested lists are dropped.
    const auto list = values(R"([
        "A",
        {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "X"},
        {"value": ["Y", 3, "Z"]},
        5,
        {"rules": [{"os": {"name": "windows"}}], "value": "no action"},
        {"rules": ["allow"], "value": "text rule"},
        {"rules": [{"action": "allow", "os": {"name": 7}}], "value": "bad os"},
        {"rules": {"action": "disallow"}, "value": "rules not a list"},
        {"rules": [], "value": "empty rules"},
        {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "feature"},
        {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": ["W1", "W2"]},
        {"rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "linux"}}], "value": "not on linux"},
        {"value": 4},
        {"value": {"a": "b"}},
        {"other": "no value"},
        null, true, ["nested"],
        "${library_directory}"
    ])");
    // "no action" is missing although its rule names windows: matching the system is not enough
    // without an allow. The placeholder comes through unfilled, since flattening does not replace
    // any.
    EXPECT_THAT(flatten_profile_arguments(list, game::OsName::windows),
                ElementsAre("A", "Y", "Z", "rules not a list", "empty rules", "W1", "W2", "not on linux",
                            "${library_directory}"));
    // "not on linux" is allowed by its first rule and then taken back by the second, so a later
    // matching rule overrides an earlier one. On the other two systems the second rule does not
    // match and the allow stands.
    EXPECT_THAT(flatten_profile_arguments(list, game::OsName::linux),
                ElementsAre("A", "Y", "Z", "rules not a list", "empty rules", "${library_directory}"));
    // X takes its place between A and Y, so the result follows the order of the list and not the
    // kind of entry.
    EXPECT_THAT(flatten_profile_arguments(list, game::OsName::osx),
                ElementsAre("A", "X", "Y", "Z", "rules not a list", "empty rules", "not on linux",
                            "${library_directory}"));
    EXPECT_THAT(flatten_profile_arguments({}, game::OsName::windows), IsEmpty());
}

}  // namespace
}  // namespace tarnwick::launch
