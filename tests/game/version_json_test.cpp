/*
 * Exercises the loader that turns version JSON text into a typed document, and the key renaming it
 * depends on. Two vendor-shaped fixtures go through load_version_json and the tests read back the
 * typed result, while a third test calls normalize_version_json_keys directly on a parsed value.
 * document_with builds small inputs for the failure and optional-member tests, which pin the exact
 * error text and the handling of null, missing and unknown keys. The last test feeds whole
 * documents as JSON arrays, where position replaces the key. The tests share no mutable state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/version_json.hpp"
#include "json/read.hpp"

namespace tarnwick::game {
namespace {

// The shape of a vendor document from the era of one game-argument text and classifier natives.
constexpr std::string_view kLegacyDocument = R"({
  "assetIndex": {"id": "1.8", "sha1": "aa11", "size": 78494, "totalSize": 114885064,
                 "url": "https://meta.example/v1/packages/aa11/1.8.json"},
  "assets": "1.8",
  "downloads": {
    "client": {"sha1": "bb22", "size": 8461484, "url": "https://files.example/client.jar"},
    "server": {"sha1": "cc33", "size": 8320755, "url": "https://files.example/server.jar"}
  },
  "id": "1.8.9",
  "libraries": [
    {"name": "com.mojang:netty:1.6",
     "downloads": {"artifact": {"path": "com/mojang/netty/1.6/netty-1.6.jar", "sha1": "dd44",
                                "size": 7877, "url": "https://libs.example/com/mojang/netty/1.6/netty-1.6.jar"}}},
    {"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209",
     "downloads": {"classifiers": {
        "natives-linux": {"path": "org/lwjgl/lwjgl-platform-natives-linux.jar", "sha1": "ee55", "size": 578680,
                          "url": "https://libs.example/linux.jar"},
        "natives-osx": {"path": "org/lwjgl/lwjgl-platform-natives-osx.jar", "sha1": "ff66", "size": 426822,
                        "url": "https://libs.example/osx.jar"},
        "natives-windows": {"path": "org/lwjgl/lwjgl-platform-natives-windows.jar", "sha1": "0077",
                            "size": 613748, "url": "https://libs.example/windows.jar"}}},
     "extract": {"exclude": ["META-INF/"]},
     "natives": {"linux": "natives-linux", "osx": "natives-osx", "windows": "natives-windows"},
     "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}]}
  ],
  "mainClass": "net.minecraft.client.main.Main",
  "minecraftArguments": "--username ${auth_player_name} --version ${version_name}",
  "minimumLauncherVersion": 14,
  "releaseTime": "2015-12-03T09:24:39+00:00",
  "type": "release"
})";

// The shape of a newer document: argument lists with rules and features, natives as libraries.
constexpr std::string_view kModernDocument = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
             {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
              "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "5", "sha1": "1a2b", "size": 413102, "totalSize": 618316062,
                 "url": "https://meta.example/v1/packages/1a2b/5.json"},
  "assets": "5",
  "complianceLevel": 1,
  "downloads": {"client": {"sha1": "3c4d", "size": 22741893, "url": "https://files.example/client.jar"}},
  "id": "1.20.1",
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [
    {"downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "sha1": "5e6f", "size": 724243,
                                "url": "https://libs.example/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"}},
     "name": "org.lwjgl:lwjgl:3.3.1"},
    {"downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", "sha1": "7a8b",
                                "size": 110704, "url": "https://libs.example/natives-linux.jar"}},
     "name": "org.lwjgl:lwjgl:3.3.1:natives-linux",
     "rules": [{"action": "allow", "os": {"name": "linux"}}]}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}"}},
  "mainClass": "net.minecraft.client.main.Main",
  "type": "release"
})";

// Members the typed document has no place for, such as minimumLauncherVersion and releaseTime, do
// not make the load fail.
TEST(VersionJson, LegacyDocumentLoadsWithNormalisedKeys) {
    auto loaded = load_version_json(kLegacyDocument);
    // ASSERT_TRUE leaves the test here on failure and prints the loader's message, so the
    // dereferences below act on a document that did load.
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->id, "1.8.9");
    EXPECT_EQ(loaded->main_class, "net.minecraft.client.main.Main");
    EXPECT_EQ(loaded->asset_index.total_size, 114885064u);
    EXPECT_EQ(loaded->assets, "1.8");
    EXPECT_EQ(loaded->downloads.client.size, 8461484u);
    EXPECT_EQ(loaded->minecraft_arguments, "--username ${auth_player_name} --version ${version_name}");
    // Neither "arguments" nor "javaVersion" appears in the legacy text, so both optionals must
    // stay empty rather than hold default-built values.
    EXPECT_FALSE(loaded->arguments);
    EXPECT_FALSE(loaded->java_version);
    EXPECT_EQ(loaded->type, "release");
    ASSERT_EQ(loaded->libraries.size(), 2u);
    const auto& natives = loaded->libraries[1];
    ASSERT_TRUE(natives.natives);
    EXPECT_EQ(natives.natives->at("windows"), "natives-windows");
    // This library has classifiers but no plain artifact, so downloads must be present with one
    // part filled and the other empty.
    ASSERT_TRUE(natives.downloads && natives.downloads->classifiers);
    EXPECT_EQ(natives.downloads->classifiers->size(), 3u);
    EXPECT_FALSE(natives.downloads->artifact);
    ASSERT_TRUE(natives.rules);
    ASSERT_EQ(natives.rules->size(), 2u);
    // The fixture is a raw literal, so its double backslashes are JSON escapes, while here they
    // are C++ escapes. Both sides come out as ^10\.5\.\d$, which shows that the pattern is stored
    // as text and not altered.
    EXPECT_EQ((*natives.rules)[1].os->version, "^10\\.5\\.\\d$");
}

TEST(VersionJson, ModernDocumentLoadsArgumentsAndJavaVersion) {
    auto loaded = load_version_json(kModernDocument);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->arguments);
    ASSERT_TRUE(loaded->java_version);
    EXPECT_EQ(loaded->java_version->major_version, 17u);
    const auto& game = loaded->arguments->game;
    // Two plain strings and two conditional objects make four entries. The count is asserted
    // because the lines below index up to game[3].
    ASSERT_EQ(game.size(), 4u);
    EXPECT_EQ(std::get<std::string>(game[0].value), "--username");
    // std::get throws std::bad_variant_access when the entry holds the other alternative, so the
    // access itself checks that an object with "rules" and "value" became a ConditionalArg.
    const auto& demo = std::get<ConditionalArg>(game[2].value);
    EXPECT_EQ(demo.rules[0].features->at("is_demo_user"), true);
    EXPECT_EQ(std::get<std::string>(demo.value.value), "--demo");
    // The value of a conditional argument is a variant too: "--demo" above stays a single string,
    // while this array of two flags and two placeholders becomes a vector of four strings.
    const auto& size = std::get<ConditionalArg>(game[3].value);
    EXPECT_EQ(std::get<std::vector<std::string>>(size.value.value).size(), 4u);
    const auto& jvm = loaded->arguments->jvm;
    ASSERT_EQ(jvm.size(), 5u);
    // jvm[1] is restricted by "arch" alone, where jvm[0] is restricted by "name", so a rule's os
    // block may give just some of its fields.
    EXPECT_EQ(std::get<ConditionalArg>(jvm[1].value).rules[0].os->arch, "x86");
    EXPECT_EQ(loaded->libraries[1].rules->at(0).os->name, "linux");
}

TEST(VersionJson, NormalisationRenamesAtEveryDepthAndSnakeCaseWins) {
    auto value = json::parse_json_value(
        R"({"mainClass": "camel", "main_class": "snake", "x": [{"totalSize": 1, "mapToResources": true}],
            "natives": {"javaVersion": {"majorVersion": 8}}, "minecraftArguments": "kept", "assetIndex": 1})");
    ASSERT_TRUE(value);
    // Renaming works on keys alone and checks no types: assetIndex is renamed here although its
    // value is the number 1, which loading would reject.
    const auto normalized = normalize_version_json_keys(*value);
    // Both spellings are present at the top level. The snake_case value survives and the camelCase
    // key is dropped, so no duplicate is left behind.
    EXPECT_EQ(normalized["main_class"], "snake");
    EXPECT_FALSE(normalized.contains("mainClass"));
    EXPECT_EQ(normalized["x"][0]["total_size"], 1);
    EXPECT_EQ(normalized["x"][0]["map_to_resources"], true);
    // The walk goes through objects and arrays alike, even below "natives", whose keys are
    // platform names in the real documents.
    EXPECT_EQ(normalized["natives"]["java_version"]["major_version"], 8);
    // This key keeps its camelCase spelling through normalisation, yet the legacy test shows its
    // value arriving in minecraft_arguments. Renaming it here would have to be matched by the
    // loader.
    EXPECT_EQ(normalized["minecraftArguments"], "kept");
    EXPECT_EQ(normalized["asset_index"], 1);
}

// A document with the required members besides `id` and `libraries`, plus the given members
// (which must not repeat the keys below).
std::string document_with(std::string_view members) {
    // The members are pasted directly before "assetIndex", so a non-empty argument must end with a
    // comma, as in "id": "x", "libraries": [],. Without it the text is not valid JSON and the case
    // would report a parse error instead of a shape error.
    return std::string("{") + std::string(members) +
           R"("assetIndex": {"id": "5", "sha1": "a", "size": 1, "totalSize": 2, "url": "u"}, "assets": "5",
              "downloads": {"client": {"sha1": "b", "size": 3, "url": "v"}}, "mainClass": "M"})";
}

TEST(VersionJson, FailureTexts) {
    struct Case {
        std::string document;
        std::string error;
    };
    // Text that is not JSON fails with the "parse" prefix, and valid JSON of the wrong form with
    // "shape". A bad argument entry gives one general message whatever is wrong inside it, because
    // neither alternative matched. Numbers fail in two ways: -1 is an integer outside u64, hence
    // "invalid value", while 1.5 is not an integer, hence "invalid type". 4294967296 is one above
    // the largest u32, 4294967295.
    const std::vector<Case> cases = {
        {"", "version json parse: EOF while parsing a value at line 1 column 0"},
        {"5", "version json shape: invalid type: integer `5`, expected struct VersionJson"},
        {document_with(R"("id": 5, "libraries": [],)"),
         "version json shape: invalid type: integer `5`, expected a string"},
        {document_with(R"("libraries": [],)"), "version json shape: missing field `id`"},
        {document_with(R"("id": "x", "libraries": [], "arguments": {"game": null},)"),
         "version json shape: invalid type: null, expected a sequence"},
        {document_with(R"("id": "x", "libraries": [], "arguments": {"game": [5]},)"),
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {document_with(R"("id": "x", "libraries": [], "arguments": {"jvm": [{"rules": []}]},)"),
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {document_with(R"("id": "x", "libraries": [], "arguments": {"jvm": [{"rules": [], "value": ["a", 1]}]},)"),
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        // An operating-system condition in array form needs all three positions.
        {document_with(R"("id": "x", "libraries": [{"name": "a", "rules": [["allow", ["windows"]]]}],)"),
         "version json shape: invalid length 1, expected struct OsRule with 3 elements"},
        {document_with(R"("id": "x", "libraries": [{"name": "a", "natives": []}],)"),
         "version json shape: invalid type: sequence, expected a map"},
        {document_with(
             R"("id": "x", "libraries": [{"name": "a", "downloads": {"artifact": {"sha1": "s", "size": -1, "url": "u"}}}],)"),
         "version json shape: invalid value: integer `-1`, expected u64"},
        {document_with(
             R"("id": "x", "libraries": [{"name": "a", "downloads": {"artifact": {"sha1": "s", "size": 1.5, "url": "u"}}}],)"),
         "version json shape: invalid type: floating point `1.5`, expected u64"},
        {document_with(R"("id": "x", "libraries": [], "javaVersion": {"majorVersion": 4294967296},)"),
         "version json shape: invalid value: integer `4294967296`, expected u32"},
        // The member whose key sorts first fails first: "arguments" before "id".
        {document_with(R"("id": 1, "libraries": [], "arguments": 2,)"),
         "version json shape: invalid type: integer `2`, expected struct Arguments"},
    };
    for (const auto& c : cases) {
        auto loaded = load_version_json(c.document);
        // A document that loads unexpectedly ends the whole test here, before error() is read. A
        // wrong message below is merely recorded, and the loop goes on to the next case.
        ASSERT_FALSE(loaded) << c.document;
        EXPECT_EQ(loaded.error(), c.error) << c.document;
    }
}

TEST(VersionJson, OptionalAndDefaultedMembers) {
    auto loaded = load_version_json(document_with(
        R"("id": "x", "arguments": {"jvm": ["-a", [[{"action": "allow"}], "-b"]]}, "type": null,
           "libraries": [{"name": "a", "rules": null, "mainClass": "ignored", "downloads": {}},
                         {"name": "b", "rules": [["allow"]]}],)"));
    ASSERT_TRUE(loaded) << loaded.error();
    // A missing "game" gives an empty list, unlike "game": null, which the failure cases above
    // reject.
    EXPECT_TRUE(loaded->arguments->game.empty());
    // The first entry is the bare string "-a"; the second is an array holding the rule list and
    // then the value.
    ASSERT_EQ(loaded->arguments->jvm.size(), 2u);
    // A two-element array is a conditional argument in array form.
    EXPECT_EQ(std::get<std::string>(std::get<ConditionalArg>(loaded->arguments->jvm[1].value).value.value), "-b");
    // An explicit null counts as absent for optional members such as "type" and a library's
    // "rules".
    EXPECT_FALSE(loaded->type);
    EXPECT_FALSE(loaded->libraries[0].rules);
    // An empty "downloads" object still counts as present, so the optional is set while the
    // artifact inside it is not.
    ASSERT_TRUE(loaded->libraries[0].downloads);
    EXPECT_FALSE(loaded->libraries[0].downloads->artifact);
    // A rule in array form may stop after its action: ["allow"] loads with os empty, whereas an os
    // condition in array form must be full length.
    const auto& rule = loaded->libraries[1].rules->at(0);
    EXPECT_EQ(rule.action, "allow");
    EXPECT_FALSE(rule.os);
}

TEST(VersionJson, ArrayFormOfTheWholeDocument) {
    // Ten positions stand for the ten members, nested structs included. The null in seventh place
    // leaves arguments unset, and "--x" in eighth is the legacy argument text.
    auto loaded = load_version_json(
        R"(["1.0", "Main", ["i", "s", 1, 2, "u"], "i", [["s", 3, "u"]], [], null, "--x", [8], "old_alpha"])");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->id, "1.0");
    // Fourth element of the nested ["i", "s", 1, 2, "u"]; the 1 before it is the size.
    EXPECT_EQ(loaded->asset_index.total_size, 2u);
    EXPECT_EQ(loaded->java_version->major_version, 8u);
    EXPECT_EQ(loaded->type, "old_alpha");

    // The asset index takes five elements, so the trailing 6 makes its length 6. The message names
    // that nested length, not the length of the outer array.
    auto too_long = load_version_json(R"(["1.0", "Main", ["i", "s", 1, 2, "u", 6], "i", [["s", 3, "u"]], []])");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "version json shape: invalid length 6, expected fewer elements in array");
    // The text stops after the main class, so the required asset index is missing. The error gives
    // the 2 elements found against the full 10, optional positions included.
    auto too_short = load_version_json(R"(["1.0", "Main"])");
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error(), "version json shape: invalid length 2, expected struct VersionJson with 10 elements");
}

}  // namespace
}  // namespace tarnwick::game
