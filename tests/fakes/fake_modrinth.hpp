// A modpack project on Modrinth, faked on a FakeServer: the API's versions and project answers
// under "/v2" and a file host under "/data" for the archive and the pack files.
//
//   FakeModrinth modrinth(server);
//   const auto url = modrinth.host("/data/a/mods/a.jar", jar);
//   auto index = pack_index("Stone Valley", {pack_file("mods/a.jar", url, jar)});
//   modrinth.publish("stone-valley", "Stone Valley", MrpackBuilder().index(index.dump()).bytes());
//   settings.modrinthApiBase = modrinth.api_base();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace tarnwick::testing {

// A pack index entry for `body` served at `url`, with its sha1 and sha512 and size.
nlohmann::json pack_file(const std::string& path, const std::string& url, const std::string& body,
                         std::optional<std::string> client_env = std::nullopt);

// A pack index (formatVersion 1) with the dependencies given (a Fabric pack for 1.20.1 unless
// told otherwise).
nlohmann::json pack_index(const std::string& name, const std::vector<nlohmann::json>& files,
                          nlohmann::json dependencies = {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}});

// One version file of the API's answer for `body` at `url`, with its digests.
nlohmann::json version_file(const std::string& url, const std::string& filename, const std::string& body,
                            bool primary = true);

// One version of the API's answer.
nlohmann::json pack_version(const std::string& id, const std::vector<nlohmann::json>& files,
                            std::vector<std::string> loaders = {"fabric"});

// A modpack as a search answer lists it: the n-th of a few made-up packs; with a `query`, a pack of
// that text's own (its id and title carry the text), as another search finds other packs.
nlohmann::json modpack_search_hit(int n, const std::string& query = "");

// A pack's icon as a data address (a 128 px square picture of its own for each n): the page shows
// it as a picture from the service, and its content policy lets data addresses in.
std::string icon_data_url(int n);

// The body of a search answer listing `hits`.
std::string search_answer(const nlohmann::json& hits);

// Gates that hold a project's versions answer or its project answer until the test opens them.
struct HeldAnswers {
    std::shared_ptr<FakeGate> versions;
    std::shared_ptr<FakeGate> project;
};

class FakeModrinth {
public:
    explicit FakeModrinth(FakeServer& server) : server_(server) {}

    // The Modrinth API base for the settings.
    std::string api_base() const { return server_.url("/v2"); }

    // Serves `body` at `path` (the reply's other fields as given) and answers its URL.
    std::string host(const std::string& path, const std::string& body, FakeReply reply = {});

    // The versions and project answers for the slug as it appears in the request path.
    void project(const std::string& path_slug, const std::string& title, const nlohmann::json& versions,
                 const std::string& answer_slug = "", const HeldAnswers& held = {});

    // Answers every modpack search with as many hits of its text as it asks for
    // (modpack_search_hit, each with its icon_data_url), to the page as well: the page asks from
    // an origin of its own.
    void answer_searches();

    // A project whose one version has `archive` as its primary .mrpack; answers the archive's URL.
    std::string publish(const std::string& slug, const std::string& title, const std::string& archive,
                        FakeReply archive_reply = {}, const HeldAnswers& held = {});

    // The paths requested, in order.
    std::vector<std::string> requested_paths() const;

private:
    FakeServer& server_;
};

}  // namespace tarnwick::testing
