#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "launch/launch_arguments.hpp"

namespace tarnwick::launch {
namespace {

using game::OsName;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

game::ArgumentEntry plain(std::string text) { return {std::move(text)}; }

game::ArgumentEntry for_os(std::string os, game::ArgumentValue value) {
    game::Rule rule{"allow", game::OsRule{std::move(os), std::nullopt, std::nullopt}, std::nullopt};
    return {game::ConditionalArg{{rule}, std::move(value)}};
}

game::ArgumentEntry with_feature(std::string feature, game::ArgumentValue value) {
    game::Rule rule{"allow", std::nullopt, std::map<std::string, bool>{{std::move(feature), true}}};
    return {game::ConditionalArg{{rule}, std::move(value)}};
}

game::LaunchPlan sample_plan() {
    game::LaunchPlan plan;
    plan.version_json.id = "1.20.1";
    plan.version_json.assets = "5";
    plan.version_json.main_class = "net.minecraft.client.main.Main";
    plan.natives_dir = "/cache/versions/1.20.1/natives";
    plan.assets_dir = "/cache/assets";
    plan.classpath = {"/cache/libraries/a.jar", "/cache/versions/1.20.1/1.20.1.jar"};
    return plan;
}

PlaceholderMap sample_map(const game::LaunchPlan& plan, const PlayerIdentity& player = launch_identity({}, {}, {})) {
    return build_placeholder_map(plan, "/data/instances/My Pack", player, "CP", "5e7a19c3f08d26b4", "/cache/libraries",
                                 OsName::linux);
}

TEST(LaunchIdentity, DefaultsAndUserType) {
    struct Case {
        std::optional<std::string> username, uuid, token;
        std::string player, uuid_value, token_value, user_type;
    };
    const std::vector<Case> cases{
        {{}, {}, {}, "Player", "00000000-0000-0000-0000-000000000000", "0", "legacy"},
        {"", "", "", "Player", "00000000-0000-0000-0000-000000000000", "0", "msa"},
        {"Steve", "1234-5678", "tok", "Steve", "1234-5678", "tok", "msa"},
    };
    for (const auto& c : cases) {
        auto player = launch_identity(c.username, c.uuid, c.token);
        EXPECT_EQ(player.player_name, c.player);
        EXPECT_EQ(player.uuid, c.uuid_value);
        EXPECT_EQ(player.access_token, c.token_value);
        EXPECT_EQ(player.user_type, c.user_type);
    }
}

TEST(PlaceholderMap, TheEntriesOfOneLaunch) {
    auto plan = sample_plan();
    auto map = sample_map(plan, launch_identity("Alex", "0123-4567-89ab", "secret"));
    const PlaceholderMap expected{
        {"auth_player_name", "Alex"},
        {"version_name", "1.20.1"},
        {"game_directory", "/data/instances/My Pack"},
        {"assets_root", "/cache/assets"},
        {"game_assets", "/cache/assets"},
        {"assets_index_name", "5"},
        {"auth_uuid", "0123456789ab"},
        {"auth_access_token", "secret"},
        {"clientid", "5e7a19c3f08d26b4"},
        {"auth_xuid", "0"},
        {"user_type", "msa"},
        {"version_type", "release"},
        {"natives_directory", "/cache/versions/1.20.1/natives"},
        {"classpath", "CP"},
        {"launcher_name", "TarnwickLauncher"},
        {"launcher_version", "0.1.0"},
        {"user_properties", "{}"},
        {"resolution_width", "1280"},
        {"resolution_height", "720"},
        {"library_directory", "/cache/libraries"},
        {"classpath_separator", ":"},
    };
    EXPECT_EQ(map, expected);

    plan.version_json.type = "snapshot";
    EXPECT_EQ(sample_map(plan).at("version_type"), "snapshot");
    EXPECT_EQ(sample_map(plan).at("auth_uuid"), "00000000000000000000000000000000");
}

TEST(SubstitutePlaceholders, CasesOfTheScanner) {
    const PlaceholderMap map{{"name", "value"}, {"loop", "${name}"}, {"", "empty-name"}};
    // The map above has an empty name only to show that the lookup is what decides.
    const PlaceholderMap without_empty{{"name", "value"}, {"loop", "${name}"}};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"${name}", "value"},     {"a-${name}-b", "a-value-b"}, {"${unknown}", "${unknown}"},
        {"${}", "${}"},           {"${name", "${name"},         {"x ${name} ${name", "x value ${name"},
        {"$${name}", "$value"},   {"${a${name}", "${a${name}"}, {"\xC3\xA9${name}\xC3\xA9", "\xC3\xA9value\xC3\xA9"},
        {"${loop}", "${name}"},   {"$ {name}", "$ {name}"},     {"", ""},
        {"}${name}}", "}value}"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(substitute_placeholders(text, without_empty), expected) << text;
    EXPECT_EQ(substitute_placeholders("${}", map), "empty-name");
}

TEST(ClassPath, SeparatorByOperatingSystem) {
    const std::vector<std::filesystem::path> entries{"/a/x.jar", "/b/y.jar", "/c/z.jar"};
    EXPECT_EQ(class_path_separator(OsName::linux), ':');
    EXPECT_EQ(class_path_separator(OsName::osx), ':');
    EXPECT_EQ(class_path_separator(OsName::windows), ';');
    EXPECT_EQ(class_path_text(entries, OsName::linux), "/a/x.jar:/b/y.jar:/c/z.jar");
    EXPECT_EQ(class_path_text(entries, OsName::windows), "/a/x.jar;/b/y.jar;/c/z.jar");
    EXPECT_EQ(class_path_text({}, OsName::windows), "");
    EXPECT_EQ(class_path_text({"/only.jar", "/only.jar"}, OsName::linux), "/only.jar:/only.jar");
}

TEST(VersionArguments, ConditionalEntriesByOperatingSystem) {
    auto plan = sample_plan();
    plan.version_json.arguments = game::Arguments{
        {plain("--username"), plain("${auth_player_name}"), with_feature("is_demo_user", {std::string("--demo")}),
         with_feature("has_custom_resolution", {std::vector<std::string>{"--width", "${resolution_width}"}}),
         plain("--gameDir"), plain("${game_directory}")},
        {for_os("osx", {std::vector<std::string>{"-XstartOnFirstThread"}}),
         for_os("windows", {std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}}),
         for_os("linux", {std::string("-Dlinux=yes")}), for_os("windows", {std::vector<std::string>{}}),
         plain("-Djava.library.path=${natives_directory}"), plain("-cp"), plain("${classpath}")}};
    // minecraftArguments is ignored when the lists are there.
    plan.version_json.minecraft_arguments = "--legacy";
    const auto map = sample_map(plan);

    const std::vector<std::pair<OsName, std::vector<std::string>>> jvm_by_os{
        {OsName::windows,
         {"-Dos.name=Windows 10", "-Dos.version=10.0", "-Djava.library.path=/cache/versions/1.20.1/natives", "-cp",
          "CP"}},
        {OsName::linux, {"-Dlinux=yes", "-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP"}},
        {OsName::osx, {"-XstartOnFirstThread", "-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP"}},
    };
    for (const auto& [os, jvm] : jvm_by_os) {
        auto lists = build_version_arguments(plan.version_json, os, map);
        EXPECT_EQ(lists.jvm, jvm) << game::os_name_text(os);
        // A blank inside a value stays inside its argument; feature-gated entries never apply.
        EXPECT_THAT(lists.game, ElementsAre("--username", "Player", "--gameDir", "/data/instances/My Pack"));
    }
}

TEST(VersionArguments, LegacyLineSplitAtAnyWhiteSpace) {
    auto plan = sample_plan();
    plan.version_json.minecraft_arguments =
        "  --username ${auth_player_name}\t\t--gameDir  ${game_directory}\n--x\xE3\x80\x80y\xC2\xA0z\xC3\xA9 ";
    auto lists = build_version_arguments(plan.version_json, OsName::windows, sample_map(plan));
    EXPECT_THAT(lists.game,
                ElementsAre("--username", "Player", "--gameDir", "/data/instances/My Pack", "--x", "y", "z\xC3\xA9"));
    // No JVM list of its own: the three defaults.
    EXPECT_THAT(lists.jvm, ElementsAre("-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP"));
}

TEST(VersionArguments, NeitherFormGivesOnlyTheDefaults) {
    auto plan = sample_plan();
    auto lists = build_version_arguments(plan.version_json, OsName::linux, sample_map(plan));
    EXPECT_THAT(lists.jvm, ElementsAre("-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP"));
    EXPECT_TRUE(lists.game.empty());

    plan.version_json.arguments = game::Arguments{{plain("--demo-free")}, {}};
    lists = build_version_arguments(plan.version_json, OsName::linux, sample_map(plan));
    EXPECT_THAT(lists.jvm, ElementsAre("-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP"));
    EXPECT_THAT(lists.game, ElementsAre("--demo-free"));
}

TEST(LaunchCommand, HeapFlagsByHeapSize) {
    const std::vector<std::tuple<std::uint32_t, std::string, std::string>> cases{
        {512, "-Xmx512m", "-Xms512m"},
        {1024, "-Xmx1024m", "-Xms1024m"},
        {2048, "-Xmx2048m", "-Xms2048m"},
        {6144, "-Xmx6144m", "-Xms2048m"},
    };
    auto plan = sample_plan();
    for (const auto& [heap, xmx, xms] : cases) {
        auto command = build_launch_command({{"-Dversion=own"}, {}}, plan, sample_map(plan), "CP", heap, "java", {});
        EXPECT_THAT(command.arguments,
                    ElementsAre("-Djava.library.path=/cache/versions/1.20.1/natives", "-Dversion=own", xmx, xms,
                                "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
                                "-Dminecraft.launcher.brand=tarnwick", "-Dminecraft.launcher.version=0.1.0", "-cp",
                                "CP", "net.minecraft.client.main.Main"));
    }
}

TEST(LaunchCommand, LoaderArgumentsMainClassAndTheScan) {
    auto plan = sample_plan();
    plan.extra_jvm_args = {"-Dloader.gameDir=${game_directory}"};
    plan.extra_game_args = {"--loader", "-cp"};
    plan.main_class_override = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    const auto map = sample_map(plan);
    auto version = build_version_arguments(plan.version_json, OsName::linux, map);
    auto command = build_launch_command(version, plan, map, "CP", 4096, "/usr/bin/java", {});
    EXPECT_THAT(command.arguments,
                ElementsAre("-Djava.library.path=/cache/versions/1.20.1/natives", "-cp", "CP",
                            "-Dloader.gameDir=/data/instances/My Pack", "-Xmx4096m", "-Xms2048m",
                            "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC", "-Dminecraft.launcher.brand=tarnwick",
                            "-Dminecraft.launcher.version=0.1.0", "net.fabricmc.loader.impl.launch.knot.KnotClient",
                            "--loader", "-cp"));
    EXPECT_EQ(command.shown.substr(0, 58), "/usr/bin/java -Djava.library.path=/cache/versions/1.20.1/n");

    // Only an element that is exactly "-cp" counts, and only among the JVM arguments; an empty
    // override still takes the main-class position.
    plan.extra_jvm_args.clear();
    plan.extra_game_args.clear();
    plan.main_class_override = "";
    auto own = build_launch_command({{"-classpath", "X", "-Djava.library.path=/own"}, {"--game"}}, plan, map, "CP",
                                    1024, "java", {});
    EXPECT_THAT(own.arguments,
                ElementsAre("-classpath", "X", "-Djava.library.path=/own", "-Xmx1024m", "-Xms1024m",
                            "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC", "-Dminecraft.launcher.brand=tarnwick",
                            "-Dminecraft.launcher.version=0.1.0", "-cp", "CP", "", "--game"));
}

TEST(LaunchCommand, TheTokenIsMaskedInTheShownTextOnly) {
    auto plan = sample_plan();
    plan.version_json.minecraft_arguments = "--accessToken ${auth_access_token} --uuid ${auth_uuid}";
    const auto player = launch_identity("Steve", {}, std::string("tok.en-42"));
    plan.classpath = {"C:\\a.jar", "C:\\b.jar"};
    const auto class_path = class_path_text(plan.classpath, OsName::windows);
    const auto map = build_placeholder_map(plan, "C:\\inst", player, class_path, "id", "C:\\cache\\libraries",
                                           OsName::windows);
    EXPECT_EQ(map.at("classpath_separator"), ";");
    auto command = build_launch_command(build_version_arguments(plan.version_json, OsName::windows, map), plan, map,
                                        class_path, 1024, "java", std::string("tok.en-42"));
    EXPECT_THAT(command.arguments, ::testing::Contains("tok.en-42"));
    EXPECT_EQ(command.shown.find("tok.en-42"), std::string::npos);
    EXPECT_THAT(command.shown, ::testing::HasSubstr("--accessToken *** --uuid"));
    EXPECT_THAT(command.shown, ::testing::HasSubstr("-cp C:\\a.jar;C:\\b.jar "));

    EXPECT_EQ(mask_secret("a tok b tok", std::string("tok")), "a *** b ***");
    EXPECT_EQ(mask_secret("a tok", std::string("")), "a tok");
    EXPECT_EQ(mask_secret("a tok", std::nullopt), "a tok");
}

// A short or common token masked wherever its text appears would wreck the whole command line:
// it is masked where it stands, and only one long enough to be a secret is searched for beyond
// that. The game always gets the token itself.
TEST(LaunchCommand, TheTokenIsMaskedWhereItStandsAndALongOneEverywhere) {
    auto plan = sample_plan();
    plan.version_json.minecraft_arguments =
        "--username ${auth_player_name} --accessToken ${auth_access_token} --session token:${auth_access_token}";
    const std::string head =
        "/opt/java/bin/java -Djava.library.path=/cache/versions/1.20.1/natives -cp CP -Xmx1024m -Xms1024m "
        "-XX:+UnlockExperimentalVMOptions -XX:+UseG1GC -Dminecraft.launcher.brand=tarnwick "
        "-Dminecraft.launcher.version=0.1.0 net.minecraft.client.main.Main --username Steve --accessToken *** ";
    struct Case {
        std::string token;
        std::string tail;  // what the shown text holds after `head`
    };
    const std::vector<Case> cases = {
        {"a", "--session token:a"},
        {"1", "--session token:1"},
        {"-", "--session token:-"},
        {"java", "--session token:java"},
        {"fifteen-chars-x", "--session token:fifteen-chars-x"},
        {"sixteen-chars-xy", "--session token:***"},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJnYW1lIn0.c2lnbmF0dXJl", "--session token:***"},
    };
    for (const auto& c : cases) {
        const auto player = launch_identity("Steve", {}, c.token);
        const auto map = sample_map(plan, player);
        auto command = build_launch_command(build_version_arguments(plan.version_json, OsName::linux, map), plan, map,
                                            "CP", 1024, "/opt/java/bin/java", c.token);
        EXPECT_EQ(command.shown, head + c.tail) << c.token;
        EXPECT_THAT(command.arguments, ::testing::Contains(c.token));
        EXPECT_THAT(command.arguments, ::testing::Contains("token:" + c.token));
    }
    // Every argument that is the token is masked ("0" is also the Xbox user id here).
    plan.version_json.minecraft_arguments = "--accessToken ${auth_access_token} --xuid ${auth_xuid} --width 1280";
    const auto map = sample_map(plan, launch_identity("Steve", {}, std::string("0")));
    const auto command = build_launch_command(build_version_arguments(plan.version_json, OsName::linux, map), plan, map,
                                              "CP", 1024, "java", std::string("0"));
    EXPECT_THAT(command.shown, ::testing::EndsWith("Main --accessToken *** --xuid *** --width 1280"));
    EXPECT_THAT(command.shown, ::testing::HasSubstr(" -Xmx1024m -Xms1024m "));
}

TEST(ShownText, CutOnCharacterBoundaries) {
    const std::string exactly_280(280, 'a');
    EXPECT_EQ(utf8_prefix_bytes(exactly_280, kSpawningLineBytes), exactly_280);
    // Bytes 280 and 281 (1-based) are one two-byte character: it is left out whole.
    const std::string split = std::string(279, 'a') + "\xC3\xA9" + std::string(19, 'b');
    ASSERT_EQ(split.size(), 300u);
    EXPECT_EQ(utf8_prefix_bytes(split, kSpawningLineBytes), std::string(279, 'a'));
    EXPECT_EQ(utf8_prefix_bytes("short", kSpawningLineBytes), "short");

    std::string wide;
    for (int i = 0; i < 900; ++i) wide += "\xE2\x80\xA6";
    EXPECT_EQ(utf8_prefix_characters(wide, kResultCommandCharacters).size(), 800u * 3);
    EXPECT_EQ(utf8_prefix_characters("abc", kResultCommandCharacters), "abc");
}

}  // namespace
}  // namespace tarnwick::launch
