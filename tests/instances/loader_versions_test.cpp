/*
 * Checks how a Fabric or Quilt loader version is found for a game version. The first tests feed
 * JSON lists straight to the two pick functions and to the record parser. The fixture tests then
 * run the whole path, from the request to a fake service through parsing to the pick, and compare
 * the error text of each way it can fail. In those tests the routes have to be set before the
 * resolve call that asks for them.
 */
#include <gtest/gtest.h>

#include "instances/loader_versions.hpp"
#include "instances_support.hpp"
#include "json/read.hpp"

using namespace std::chrono_literals;
using namespace tarnwick;
using namespace tarnwick::instances;
using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
using tarnwick::testing::settings_for;
using tarnwick::testing::TempDir;

namespace {

// A list that does not parse marks the test as failed and comes back empty, so the caller can go
// on without reading a missing value.
std::vector<LoaderEntry> entries(std::string_view json) {
    auto parsed = json::parse_json_record<std::vector<LoaderEntry>>(json);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : std::vector<LoaderEntry>{};
}

}  // namespace

// A missing "stable" counts as not stable. In the second row neither entry is stable, so the first
// one, 0.16.1, is taken as the fallback.
TEST(LoaderChoice, FabricPrefersTheFirstStable) {
    struct Case {
        std::string list;
        std::optional<std::string> pick;
    };
    const std::vector<Case> cases = {
        {R"([{"loader":{"version":"0.16.0","stable":false}},{"loader":{"version":"0.15.11","stable":true}}])",
         "0.15.11"},
        {R"([{"loader":{"version":"0.16.1"}},{"loader":{"version":"0.16.0","stable":false}}])", "0.16.1"},
        {R"([{"loader":{"version":"a","stable":true}},{"loader":{"version":"b","stable":true}}])", "a"},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_fabric_loader(entries(c.list)), c.pick) << c.list;
}

// Here the version text decides and the "stable" flag does not: a beta marked stable is still
// passed over when a plain version follows. If each entry is a pre-release the first is taken. The
// match is case-sensitive, so 0.20.0-BETA passes as a plain version, while 1.0-src, which contains
// "rc", is skipped.
TEST(LoaderChoice, QuiltSkipsBetasAndReleaseCandidates) {
    struct Case {
        std::string list;
        std::optional<std::string> pick;
    };
    const std::vector<Case> cases = {
        {R"([{"loader":{"version":"0.27.0-beta.1"}},{"loader":{"version":"0.26.4-rc.2"}},{"loader":{"version":"0.26.3"}}])",
         "0.26.3"},
        {R"([{"loader":{"version":"0.27.0-beta.1","stable":true}},{"loader":{"version":"0.26.4-rc.2"}}])",
         "0.27.0-beta.1"},
        {R"([{"loader":{"version":"0.20.0-BETA"}},{"loader":{"version":"0.19.0"}}])", "0.20.0-BETA"},
        {R"([{"loader":{"version":"1.0-src"}},{"loader":{"version":"0.9"}}])", "0.9"},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_quilt_loader(entries(c.list)), c.pick) << c.list;
}

TEST(LoaderChoice, ListRecordsAreStrict) {
    struct Case {
        std::string_view list;
        std::string_view error;
    };
    // An explicit null for "stable" is refused, although leaving the field out is accepted by the
    // pick tests above. Just the start of each message is compared, so what follows it may vary.
    for (const auto& c : std::vector<Case>{
             {R"([{"loader":{}}])", "missing field `version`"},
             {R"([{"intermediary":{}}])", "missing field `loader`"},
             {R"([{"loader":{"version":"1","stable":null}}])", "invalid type: null, expected a boolean"},
             {R"([{"loader":{"version":"1","version":"2"}}])", "duplicate field `version`"},
             {R"({"loader":{"version":"1"}})", "invalid type: map, expected a sequence"},
         }) {
        auto parsed = json::parse_json_record<std::vector<LoaderEntry>>(c.list);
        ASSERT_FALSE(parsed) << c.list;
        EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
    }
}

// The members are built in the order they are declared: settings needs the server's address and
// the temporary folder, and client needs settings.
class LoaderService : public ::testing::Test {
protected:
    FakeServer server;
    TempDir temp;
    Settings settings = settings_for(temp.path(), &server);
    net::HttpClient client = *net::build_install_http_client(settings, 5s);
};

TEST_F(LoaderService, AsksEachServiceForTheGameVersion) {
    server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                 FakeReply::json(R"([{"loader":{"version":"0.16.0","stable":false},"intermediary":{}},
                                     {"loader":{"version":"0.15.11","stable":true}}])"));
    server.route("GET", "/quilt/v3/versions/loader/1.20.1",
                 FakeReply::json(R"([{"loader":{"version":"0.27.0-beta.1"}},{"loader":{"version":"0.26.3"}}])"));
    EXPECT_EQ(resolve_fabric_loader_version(client, settings, "1.20.1"), "0.15.11");
    EXPECT_EQ(resolve_quilt_loader_version(client, settings, "1.20.1"), "0.26.3");
}

TEST_F(LoaderService, FailureTexts) {
    server.route("GET", "/fabric/v2/versions/loader/empty", FakeReply::json("[]"));
    server.route("GET", "/quilt/v3/versions/loader/empty", FakeReply::json("[]"));
    server.route("GET", "/fabric/v2/versions/loader/bad", FakeReply::json(R"({"not":"a list"})"));
    server.route("GET", "/quilt/v3/versions/loader/bad", FakeReply::json(R"([{"loader":{}}])"));
    server.route("GET", "/fabric/v2/versions/loader/down", FakeReply::text("oops", 503));

    // Turns either outcome into one string, so an unexpected success shows up in the comparison as
    // "ok: " and its version.
    auto text = [](const Result<std::string>& result) { return result ? "ok: " + *result : result.error(); };
    EXPECT_EQ(text(resolve_fabric_loader_version(client, settings, "empty")),
              "No Fabric loader versions available for Minecraft empty");
    EXPECT_EQ(text(resolve_quilt_loader_version(client, settings, "empty")),
              "No Quilt loader versions available for Minecraft empty");
    EXPECT_EQ(text(resolve_fabric_loader_version(client, settings, "bad")),
              "fabric loader parse: error decoding response body");
    EXPECT_EQ(text(resolve_quilt_loader_version(client, settings, "bad")),
              "quilt loader parse: error decoding response body");
    EXPECT_EQ(text(resolve_fabric_loader_version(client, settings, "down")),
              fmt::format("fabric loader http: HTTP status server error (503 Service Unavailable) for url ({})",
                          server.url("/fabric/v2/versions/loader/down")));
    // No route is set for "gone", so the fake service itself answers 404.
    EXPECT_TRUE(text(resolve_quilt_loader_version(client, settings, "gone"))
                    .starts_with("quilt loader http: HTTP status client error (404 Not Found)"));

    // The base address is read from settings on each call, so it can change after the client was
    // built. With no answer at all the prefix is "list" and not "http".
    settings.fabricMetaBase = "http://127.0.0.1:9/v2";
    EXPECT_TRUE(text(resolve_fabric_loader_version(client, settings, "1.20.1")).starts_with("fabric loader list: "));
}

TEST_F(LoaderService, TheGameVersionIsOnePathSegment) {
    (void)resolve_fabric_loader_version(client, settings, "1.20/../../x?y#z");
    const auto requests = server.requests();
    // The result is ignored because no route exists; what counts is the address asked for.
    // Slashes, "?" and "#" arrive escaped, so a version text cannot climb to another path or start
    // a query.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/fabric/v2/versions/loader/1.20%2F..%2F..%2Fx%3Fy%23z");
}
