/*
 * Runs create_vanilla_instance against a temporary data folder and a fake server for loader
 * versions, then reads back what it wrote. The tests pin an order of steps: the instances root is
 * made, the loader name is checked, its version is looked up if needed, and the instance folder is
 * claimed and filled. A failure in an earlier step must leave the root empty, and a failed
 * metadata write must take the new folder away again. Each test gets its own fixture, so request
 * counts start from zero and folders from one test never meet another.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "instances/instance_creation.hpp"
#include "instances/instance_listing.hpp"
#include "instances_support.hpp"
#include "json/write.hpp"

using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
using tarnwick::testing::read_file;
using tarnwick::testing::settings_for;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The defaults ask for an instance with no loader on the one game version for which the fixture
// has loader lists.
CreateVanillaOptions options(std::string name, std::optional<std::string> loader = {},
                             std::optional<std::string> loader_version = {}, std::string mc = "1.20.1") {
    return CreateVanillaOptions{std::move(name), std::move(mc), std::move(loader), std::move(loader_version)};
}

// The space after the colon matches the indented form of the metadata; compact JSON would not
// contain this key text.
constexpr std::string_view kClockKey = "\"installed_at\": \"";

// The clock reading stored in the metadata text: decimal digits inside a JSON string.
std::string clock_reading(const std::string& text) {
    // A text without the key gives an empty reading, which the digit and length checks can then
    // report.
    const auto at = text.find(kClockKey);
    if (at == std::string::npos) return {};
    const auto begin = at + kClockKey.size();
    // The reading holds digits only, so the next quote ends it and no escapes need handling. If
    // that quote were absent, the huge length would be clamped by substr to the rest of the text.
    return text.substr(begin, text.find('"', begin) - begin);
}

// The metadata with its clock reading replaced, so whole texts can be compared.
std::string without_clock(std::string text) {
    // Both steps search for the same first occurrence of the key, so the length of the reading is
    // the length to replace. Text without the key is returned unchanged.
    const auto reading = clock_reading(text);
    if (const auto at = text.find(kClockKey); at != std::string::npos)
        text.replace(at + kClockKey.size(), reading.size(), "T");
    return text;
}

// The members build on each other: settings takes the address of server and the path of temp, and
// root takes the path too. Members are initialised in the order of their declaration, so server
// and temp must stay above them.
class Creation : public ::testing::Test {
protected:
    Creation() {
        // The newest version is listed first but marked unstable, so taking the first entry and
        // taking the first stable one give different answers.
        server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                     FakeReply::json(R"([{"loader":{"version":"0.16.0","stable":false}},
                                         {"loader":{"version":"0.15.11","stable":true}}])"));
        // These entries carry no stable flag. A beta comes first, so picking 0.26.3 has to rest on
        // the version text.
        server.route("GET", "/quilt/v3/versions/loader/1.20.1",
                     FakeReply::json(R"([{"loader":{"version":"0.27.0-beta.1"}},{"loader":{"version":"0.26.3"}}])"));
        // A successful answer with an empty list is a different failure from an HTTP error. The
        // same game version has no Quilt route, which gives the other kind.
        server.route("GET", "/fabric/v2/versions/loader/9.9", FakeReply::json("[]"));
    }

    // Folds both outcomes into one string for a single comparison. A success is a JSON object and
    // starts with a brace, so it cannot be mistaken for the error prefix.
    std::string create_text(const CreateVanillaOptions& o) {
        auto created = create_vanilla_instance(settings, o);
        return created ? json::to_json_compact(*created) : "error: " + created.error();
    }

    FakeServer server;
    TempDir temp;
    Settings settings = settings_for(temp.path() / "data", &server);
    fs::path root = temp.path() / "data" / "instances";
};

}  // namespace

TEST_F(Creation, PlainInstanceWithBothFiles) {
    // The name of two spaces is trimmed to nothing, so the title falls back to the capitalised
    // loader and the game version. The folder then adds the loader in brackets, while the loader
    // field itself is null.
    EXPECT_EQ(
        create_text(options("  ")),
        fmt::format(R"({{"instancePath":"{}","packName":"Vanilla 1.20.1","minecraftVersion":"1.20.1","loader":null}})",
                    (root / "Vanilla 1.20.1 (vanilla)").string()));
    const auto instance = root / "Vanilla 1.20.1 (vanilla)";
    EXPECT_TRUE(fs::is_directory(instance / "mods"));
    EXPECT_TRUE(fs::is_empty(instance / "mods"));
    const auto meta = read_file(instance / "tarnwick-pack.json");
    const auto reading = clock_reading(meta);
    // The value differs on every run, so only its shape is checked; the comparison of the full
    // text below uses a fixed letter in its place.
    EXPECT_GE(reading.size(), 10u) << meta;
    EXPECT_EQ(reading.find_first_not_of("0123456789"), std::string::npos) << meta;
    // Whole-text comparison fixes the key order, the two-space indent and the missing newline at
    // the end. Without a loader there is no loader key at all, rather than a null one.
    EXPECT_EQ(without_clock(meta),
              "{\n"
              "  \"format_version\": 1,\n"
              "  \"installed_at\": \"T\",\n"
              "  \"minecraft\": \"1.20.1\",\n"
              "  \"slug\": \"vanilla-1.20.1\",\n"
              "  \"title\": \"Vanilla 1.20.1\"\n"
              "}");
    EXPECT_EQ(read_file(instance / ".tarnwick" / "modrinth.index.json"),
              "{\n"
              "  \"dependencies\": {\n"
              "    \"minecraft\": \"1.20.1\"\n"
              "  },\n"
              "  \"files\": [],\n"
              "  \"formatVersion\": 1,\n"
              "  \"game\": \"minecraft\",\n"
              "  \"name\": \"Vanilla 1.20.1\",\n"
              "  \"versionId\": \"1.0.0\"\n"
              "}");
    // With no loader there is no version to look up, so the creation works without the network.
    EXPECT_EQ(server.requests().size(), 0u);

    // The listing of a fresh instance.
    auto listed = read_instance_manifest(settings, instance.string());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed->hasManifest);
    EXPECT_TRUE(listed->mods.empty());
    EXPECT_EQ(listed->packName, "Vanilla 1.20.1");
    EXPECT_FALSE(listed->loader);
}

TEST_F(Creation, FabricAndQuiltChooseTheirLoaderVersion) {
    // The loader name is matched without regard to case. "FABRIC" is stored in lower case in the
    // key and the folder suffix, and only the default title gets a capital.
    EXPECT_EQ(
        create_text(options("", "FABRIC")),
        fmt::format(
            R"({{"instancePath":"{}","packName":"Fabric 1.20.1","minecraftVersion":"1.20.1","loader":"fabric 0.15.11"}})",
            (root / "Fabric 1.20.1 (fabric)").string()));
    EXPECT_EQ(without_clock(read_file(root / "Fabric 1.20.1 (fabric)" / "tarnwick-pack.json")),
              "{\n"
              "  \"fabric\": \"0.15.11\",\n"
              "  \"format_version\": 1,\n"
              "  \"installed_at\": \"T\",\n"
              "  \"minecraft\": \"1.20.1\",\n"
              "  \"slug\": \"fabric-1.20.1\",\n"
              "  \"title\": \"Fabric 1.20.1\"\n"
              "}");

    // Outer spaces of the name go, inner ones stay, and the trimmed form is used for the title as
    // well as for the folder.
    auto quilt = create_vanilla_instance(settings, options("  My Pack  ", "quilt"));
    ASSERT_TRUE(quilt) << quilt.error();
    EXPECT_EQ(quilt->instancePath, (root / "My Pack (quilt)").string());
    EXPECT_EQ(quilt->packName, "My Pack");
    EXPECT_EQ(quilt->loader, "quilt 0.26.3");
    const auto meta = read_file(root / "My Pack (quilt)" / "tarnwick-pack.json");
    // The search text spans two lines to show that the slug comes from the loader and the game
    // version even when the title is the user's own.
    EXPECT_NE(meta.find("\"quilt\": \"0.26.3\",\n  \"slug\": \"quilt-1.20.1\""), std::string::npos) << meta;

    auto listed = read_instance_manifest(settings, quilt->instancePath);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->loader, "quilt 0.26.3");
    EXPECT_EQ(listed->minecraft, "1.20.1");
}

TEST_F(Creation, AGivenLoaderVersionSkipsTheLookup) {
    // The server does not list this version, so success shows that a given version is taken as it
    // stands and not checked.
    auto given = create_vanilla_instance(settings, options("Given", "fabric", "0.14.0-custom"));
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(given->loader, "fabric 0.14.0-custom");
    EXPECT_EQ(server.requests().size(), 0u);

    // An empty version counts as none given, which leads to exactly one request and the same
    // choice as with no version.
    auto empty = create_vanilla_instance(settings, options("Empty", "fabric", ""));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->loader, "fabric 0.15.11");
    EXPECT_EQ(server.requests().size(), 1u);

    // A version without a loader is dropped: it must appear neither in the result nor in the
    // metadata.
    auto vanilla = create_vanilla_instance(settings, options("Plain", "vanilla", "1.2.3"));
    ASSERT_TRUE(vanilla);
    EXPECT_FALSE(vanilla->loader);
    EXPECT_EQ(read_file(root / "Plain (vanilla)" / "tarnwick-pack.json").find("1.2.3"), std::string::npos);
}

TEST_F(Creation, LoadersOutsideTheThreeAreRefusedAfterTheRootExists) {
    // The loader is not trimmed, so " fabric" is refused although "fabric" is known. The message
    // shows the lower-cased name, and "FÖRGE" checks that this lowering goes beyond ASCII.
    for (std::string loader : {" fabric", "forge", "NeoForge", "FÖRGE"}) {
        EXPECT_EQ(create_text(options("x", loader)),
                  fmt::format("error: Loader '{}' not supported in instance creator — Forge / NeoForge packs come "
                              "from Browse for now.",
                              loader == "NeoForge" ? "neoforge"
                              : loader == "FÖRGE"  ? "förge"
                                                   : loader));
    }
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(Creation, FolderNamesStayOnePlainComponent) {
    struct Case {
        std::string name;
        std::string folder;
    };
    // Folder names are held to 255 bytes, and " (vanilla)" takes 10, which leaves 245 for the
    // name. The 125 two-byte characters make 250 bytes; since 245 is odd, 122 of them fit, giving
    // 244 bytes and 254 with the suffix. A name that sanitises to nothing falls back to the slug,
    // without a suffix.
    for (const auto& c : std::vector<Case>{
             {"a/b:c", "abc (vanilla)"},
             {"...", "vanilla-1.20.1"},
             {"CON", "vanilla-1.20.1"},
             {"../../escape", "....escape (vanilla)"},
             // A long name is shortened, at a character boundary, so that the suffix fits too.
             {std::string(250, 'n'), std::string(245, 'n') + " (vanilla)"},
             {[] {
                  std::string e;
                  for (int i = 0; i < 125; ++i) e += "\xC3\xA9";
                  return e;
              }(),
              [] {
                  std::string e;
                  for (int i = 0; i < 122; ++i) e += "\xC3\xA9";
                  return e + " (vanilla)";
              }()},
         }) {
        auto created = create_vanilla_instance(settings, options(c.name));
        ASSERT_TRUE(created) << c.name << ": " << created.error();
        EXPECT_EQ(created->instancePath, (root / c.folder).string());
        // Sanitising applies to the folder only; the title keeps the name as it was typed, in the
        // result and in the metadata.
        EXPECT_EQ(created->packName, c.name);
        EXPECT_NE(read_file(root / c.folder / "tarnwick-pack.json").find(fmt::format("\"title\": \"{}\"", c.name)),
                  std::string::npos);
        // The cases "..." and "CON" share the folder "vanilla-1.20.1", so the second would be
        // refused as existing if the first were left in place.
        fs::remove_all(root / c.folder);
    }
    // The game version goes through the sanitiser too when it names the folder.
    auto odd = create_vanilla_instance(settings, options("", "vanilla", {}, "../1.20"));
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(odd->instancePath, (root / "Vanilla ..1.20 (vanilla)").string());
    // The name gives nothing, so the slug "vanilla-a/.." is used. It loses the slash to become
    // "vanilla-a..", and then its trailing dots.
    auto dots = create_vanilla_instance(settings, options("...", "vanilla", {}, "a/.."));
    ASSERT_TRUE(dots) << dots.error();
    EXPECT_EQ(dots->instancePath, (root / "vanilla-a").string());
    // The data folder still holds just the instances root, so neither game version placed a folder
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "data"), fs::directory_iterator()), 1);
}

TEST_F(Creation, ASecondCreationWithTheSameNameFails) {
    ASSERT_TRUE(create_vanilla_instance(settings, options("Twice", "fabric")));
    // A marker inside the first instance: the failed second attempt must not clean up a folder it
    // did not make.
    write_file(root / "Twice (fabric)" / "mods" / "keep.jar", "x");
    EXPECT_EQ(create_text(options("Twice", "fabric")),
              fmt::format("error: Instance folder already exists: {}", (root / "Twice (fabric)").string()));
    EXPECT_EQ(server.hits("/fabric/v2/versions/loader/1.20.1"), 2u);  // the lookup came first
    EXPECT_EQ(read_file(root / "Twice (fabric)" / "mods" / "keep.jar"), "x");

    // A plain file under the wanted name blocks the creation just as a folder does.
    write_file(root / "Taken (vanilla)", "a file");
    EXPECT_TRUE(create_text(options("Taken")).starts_with("error: Instance folder already exists: "));
}

TEST_F(Creation, RacingCreationsOfOneNameLetOnlyOneSucceed) {
    // Each round uses a fresh name, which gives the threads ten chances to collide on a folder
    // that is not there yet.
    for (int round = 0; round < 10; ++round) {
        const auto name = fmt::format("Race {}", round);
        // Sized before the threads start and not resized after, so each thread can write to its
        // own element through a reference without locking.
        std::vector<Result<CreatedInstance>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results) {
            threads.emplace_back([&, this] { result = create_vanilla_instance(settings, options(name)); });
        }
        // Joining comes before any result is read; it makes the writes visible here and keeps the
        // captured locals alive long enough.
        for (auto& thread : threads) thread.join();
        int succeeded = 0;
        for (const auto& result : results) {
            // A loser has to fail with this message. An error from a later step would mean that
            // two threads had worked in the same folder.
            if (result) ++succeeded;
            else EXPECT_TRUE(result.error().starts_with("Instance folder already exists: ")) << result.error();
        }
        EXPECT_EQ(succeeded, 1) << name;
    }
}

TEST_F(Creation, LookupFailuresLeaveNoInstanceFolder) {
    // Fabric answers with an empty list and Quilt with an HTTP failure; both have to stop before
    // an instance folder is made.
    EXPECT_EQ(create_text(options("x", "fabric", {}, "9.9")),
              "error: No Fabric loader versions available for Minecraft 9.9");
    EXPECT_TRUE(create_text(options("x", "quilt", {}, "9.9")).starts_with("error: quilt loader http: "));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(Creation, AFailedMetadataWriteLeavesNoFolderSoARetrySucceeds) {
    // Made ahead, so that the failure below can only concern the instance itself.
    ASSERT_TRUE(fs::create_directories(root));
    // A disk that fills up at the metadata.
    const auto failed = [&] {
        // The limit lasts for this lambda only. It is lifted before the checks and before the
        // retry, which has to write in full.
        tarnwick::testing::FileSizeLimit full(16);
        return create_text(options("Full Disk"));
    }();

    EXPECT_TRUE(failed.starts_with("error: write pack meta: ")) << failed;
    // A folder left behind would make the retry fail as already existing.
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(create_text(options("Full Disk")).find("error"), std::string::npos);
}

TEST_F(Creation, RootThatCannotBeMade) {
    // A plain file stands where a parent folder is needed, so the directories below it cannot be
    // created. The fixture's root no longer matches the settings after the change.
    write_file(temp.path() / "blocker", "file");
    settings.dataDir = (temp.path() / "blocker" / "data").string();
    EXPECT_TRUE(create_text(options("x")).starts_with("error: mkdir base: ")) << create_text(options("x"));
}
