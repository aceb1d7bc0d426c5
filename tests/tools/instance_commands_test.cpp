// The six instance commands driven through the developer tool (and so the real dispatcher)
// against fake Fabric and Modrinth services on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "fakes/fake_server.hpp"
#include "json/read.hpp"
#include "support.hpp"
#include "tool_runner.hpp"

namespace {

using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
using tarnwick::testing::TempDir;

class InstanceCommands : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so both tests start with their own fake server and
    // an empty temporary folder.
    FakeServer server;
    TempDir temp;
    // These bytes are served as the download, measured and hashed for the version reply, and
    // compared with the installed file.
    std::string jar = tarnwick::testing::fake_bytes(4096);

    InstanceCommands() {
        // The newer 0.16.0 comes first but is marked unstable, so taking simply the first entry
        // would not give the 0.15.11 that the create step expects.
        server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                     FakeReply::json(R"([{"loader":{"version":"0.16.0","stable":false}},
                                         {"loader":{"version":"0.15.11","stable":true}}])"));
        // Size and SHA-1 are computed from the served bytes, so the metadata and the download
        // agree. The doubled braces are fmt escapes for literal ones.
        server.route("GET", "/modrinth/v2/project/sodium/version",
                     FakeReply::json(fmt::format(
                         R"([{{"id":"v1","version_number":"1.0","loaders":["fabric"],"game_versions":["1.20.1"],
                              "files":[{{"url":"{}","filename":"sodium-1.0.jar","primary":true,"size":{},
                                        "hashes":{{"sha1":"{}"}}}}]}}])",
                         server.url("/data/AANobbMI/versions/v1/sodium-1.0.jar"), jar.size(),
                         tarnwick::sha1_hex(jar))));
        // The project is requested as "sodium", and the id AANobbMI appears in the replies only
        // inside this download URL; the manifest check below expects that id.
        server.route("GET", "/data/AANobbMI/versions/v1/sodium-1.0.jar", FakeReply::text(jar));
        tarnwick::testing::write_file(
            temp.path() / "settings.json",
            fmt::format(R"({{"fabricMetaBase":"{}","modrinthApiBase":"{}","modrinthFileHost":"{}","dataDir":"{}"}})",
                        server.url("/fabric/v2"), server.url("/modrinth/v2"),
                        server.url().substr(std::string("http://").size()), (temp.path() / "data").string()));
    }

    // Runs one command through the tool; returns the parsed answer line.
    nlohmann::json invoke(const std::string& command, const std::string& args) {
        // run_invoke hands its text to a shell, so the JSON must be quoted to stay one word
        // despite its double quotes and spaces. Each call is a new process, so commands see each
        // other's work only through the disk.
        auto run = tarnwick::testing::run_invoke(fmt::format(
            "--settings {} {} {}", tarnwick::testing::shell_quoted((temp.path() / "settings.json").string()), command,
            tarnwick::testing::shell_quoted(args)));
        auto parsed = tarnwick::json::parse_json_value(run.out);
        EXPECT_TRUE(parsed) << run.out;
        // An unparsable answer records a failure and yields null, on which contains("ok") is
        // false, so a caller's ASSERT then ends the test.
        return parsed ? *parsed : nlohmann::json();
    }
};

// The steps build on each other's files, so their order matters: the add needs the created
// instance, and the removal needs the added jar.
TEST_F(InstanceCommands, CreateListAddAndRemoveThroughTheDispatcher) {
    const auto root = (temp.path() / "data" / "instances").string();
    auto dir = invoke("instance_dir", "{}");
    EXPECT_EQ(dir["ok"]["path"], root) << dir.dump();
    // This must run before ensure_instance_dir, since the root is expected to be reported while it
    // does not exist yet.
    EXPECT_EQ(dir["ok"]["exists"], false) << dir.dump();
    EXPECT_EQ(invoke("ensure_instance_dir", "{}")["ok"]["exists"], true);

    auto created = invoke("create_vanilla_instance",
                          R"({"options":{"name":"My Pack","mcVersion":"1.20.1","loader":"fabric"}})");
    // Stops here on failure, because converting a missing instancePath to a string would throw.
    ASSERT_TRUE(created.contains("ok")) << created.dump();
    const std::string instance = created["ok"]["instancePath"];
    EXPECT_EQ(instance, root + "/My Pack (fabric)");
    EXPECT_EQ(created["ok"]["loader"], "fabric 0.15.11");

    auto added = invoke("add_mod_to_instance", fmt::format(R"({{"options":{{"instancePath":"{}","projectId":"sodium",
        "loader":"fabric","mcVersion":"1.20.1"}}}})",
                                                           instance));
    ASSERT_TRUE(added.contains("ok")) << added.dump();
    EXPECT_EQ(tarnwick::testing::read_file(std::filesystem::path(instance) / "mods" / "sodium-1.0.jar"), jar);

    auto listed = invoke("read_instance_manifest", fmt::format(R"({{"instancePath":"{}"}})", instance));
    ASSERT_TRUE(listed.contains("ok")) << listed.dump();
    ASSERT_EQ(listed["ok"]["mods"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["ok"]["mods"][0]["modrinthProjectId"], "AANobbMI");

    auto removed = invoke("remove_mod_from_instance",
                          fmt::format(R"({{"options":{{"instancePath":"{}","modPath":"mods/sodium-1.0.jar"}}}})",
                                      instance));
    ASSERT_TRUE(removed.contains("ok")) << removed.dump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(instance) / "mods" / "sodium-1.0.jar"));
    // Read again by a new process, so the entry must be gone from the stored manifest as well as
    // the jar from the mods folder.
    EXPECT_EQ(
        invoke("read_instance_manifest", fmt::format(R"({{"instancePath":"{}"}})", instance))["ok"]["mods"].size(), 0u);
}

TEST_F(InstanceCommands, PathsOutsideTheRootAreRefusedUnchanged) {
    // The folder really exists, so the refusals below cannot be put down to a missing path.
    std::filesystem::create_directories(temp.path() / "elsewhere");
    auto listed = invoke("read_instance_manifest",
                         fmt::format(R"({{"instancePath":"{}"}})", (temp.path() / "elsewhere").string()));
    ASSERT_TRUE(listed.contains("err")) << listed.dump();
    // From "elsewhere", ../settings.json leads to the settings file the fixture wrote, a real file
    // that a wrongly accepted removal could delete.
    auto removed = invoke("remove_mod_from_instance",
                          fmt::format(R"({{"options":{{"instancePath":"{}","modPath":"../settings.json"}}}})",
                                      (temp.path() / "elsewhere").string()));
    ASSERT_TRUE(removed.contains("err")) << removed.dump();
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "settings.json"));
}

}  // namespace
