/*
 * Builds the JSON a Modrinth client reads and registers it as routes on a FakeServer. The free
 * functions make plain values: files go into a pack index or a version, and versions into a
 * project's answer. FakeModrinth serves them, and publish hosts an archive first because the
 * version that lists it needs its URL. Digests and sizes come from the body passed in, so they
 * match a download only if that same body is hosted.
 */
#include "fakes/fake_modrinth.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "common/digest.hpp"

namespace tarnwick::testing {

nlohmann::json pack_file(const std::string& path, const std::string& url, const std::string& body,
                         std::optional<std::string> client_env) {
    nlohmann::json entry = {
        {"path", path},
        {"hashes", {{"sha1", sha1_hex(body)}, {"sha512", sha512_hex(body)}}},
        {"downloads", nlohmann::json::array({url})},
        {"fileSize", body.size()},
    };
    // Without client_env the entry has no env key at all, rather than one with an empty value.
    if (client_env) entry["env"] = {{"client", *client_env}, {"server", "required"}};
    return entry;
}

nlohmann::json pack_index(const std::string& name, const std::vector<nlohmann::json>& files,
                          nlohmann::json dependencies) {
    return {
        {"formatVersion", 1},
        {"game", "minecraft"},
        {"versionId", "1.0.0"},
        {"name", name},
        {"files", nlohmann::json(files)},
        {"dependencies", std::move(dependencies)},
    };
}

nlohmann::json version_file(const std::string& url, const std::string& filename, const std::string& body,
                            bool primary) {
    return {
        {"hashes", {{"sha1", sha1_hex(body)}, {"sha512", sha512_hex(body)}}},
        {"url", url},
        {"filename", filename},
        {"primary", primary},
        {"size", body.size()},
        {"file_type", nullptr},
    };
}

// project_id must stay equal to the id that FakeModrinth::project answers, or the two answers
// describe different projects. An id of "v1" gives the version number "v1.0".
nlohmann::json pack_version(const std::string& id, const std::vector<nlohmann::json>& files,
                            std::vector<std::string> loaders) {
    return {
        {"id", id},
        {"project_id", "AABBCCDD"},
        {"name", "Release " + id},
        {"version_number", id + ".0"},
        {"changelog", "Things changed."},
        {"game_versions", {"1.20.1"}},
        {"version_type", "release"},
        {"loaders", std::move(loaders)},
        {"files", nlohmann::json(files)},
    };
}

// The hit depends on n and the query alone. Titles repeat after eight, but the id and slug carry n
// itself: n = 8 with the query "sky" is "Stone Valley sky", "PACK8-sky" and "pack-8-sky".
nlohmann::json modpack_search_hit(int n, const std::string& query) {
    static const std::vector<std::string> titles = {"Stone Valley", "Skyward Isles", "Ember Forge",  "Deep Roots",
                                                    "Frost Line",   "Copper Age",    "Night Market", "Tidal Works"};
    const auto title = titles[static_cast<std::size_t>(n) % titles.size()] + (query.empty() ? "" : " " + query);
    const auto id = fmt::format("PACK{}{}", n, query.empty() ? "" : "-" + query);
    return {{"project_id", id},
            {"project_type", "modpack"},
            {"slug", fmt::format("pack-{}{}", n, query.empty() ? "" : "-" + query)},
            {"author", "valley-team"},
            {"title", title},
            {"description",
             title + ", a modpack with a longer description that runs over more than one line of its card"},
            {"categories", {"fabric", "adventure"}},
            {"display_categories", {"fabric", "adventure"}},
            {"versions", {"1.20.1"}},
            {"game_versions", {"1.20.1"}},
            {"downloads", 123456 * (n + 1)},
            {"follows", 5600 + n},
            {"icon_url", nullptr},
            {"date_created", "2024-01-01T00:00:00.000Z"},
            {"date_modified", "2025-12-01T00:00:00.000Z"},
            {"latest_version", "1.20.1"},
            {"license", "MIT"},
            {"client_side", "required"},
            {"server_side", "required"},
            {"gallery", nlohmann::json::array()},
            {"color", 9133302}};
}

std::string icon_data_url(int n) {
    // An uncompressed 24-bit picture: its header, then its rows of blue, green, red from the bottom.
    constexpr int side = 128;
    // A row takes 128 * 3 = 384 bytes, already a multiple of four, so the rows need none of the
    // padding the format otherwise asks for.
    constexpr std::uint32_t pixels_size = side * side * 3;
    std::string picture;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) picture += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    picture += "BM";
    // The file's length, 54 + 49152 = 49206. The 54 counts every byte put before the rows, so
    // adding or widening a header field changes it.
    put(54 + pixels_size, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(side, 4);
    put(side, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixels_size, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // 47 and 256 share no factor, so 256 successive values of n give 256 different hues: n = 1
    // gives 47, n = 6 gives 282 % 256 = 26.
    const int hue = (n * 47) % 256;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            put(static_cast<std::uint32_t>((hue + x) % 256), 1);
            put(static_cast<std::uint32_t>((2 * y + x) % 256), 1);
            put(static_cast<std::uint32_t>((255 - hue + y) % 256), 1);
        }
    }
    // Base64 makes four characters of every three bytes, so 49206 bytes give 65608.
    // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
    std::string text(4 * ((picture.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(picture.data()),
                                        static_cast<int>(picture.size()));
    text.resize(static_cast<std::size_t>(written));
    return "data:image/bmp;base64," + text;
}

// limit and total_hits both equal the number of hits listed, so the answer presents itself as the
// complete result.
std::string search_answer(const nlohmann::json& hits) {
    return nlohmann::json{{"hits", hits}, {"offset", 0}, {"limit", hits.size()}, {"total_hits", hits.size()}}.dump();
}

void FakeModrinth::answer_searches() {
    server_.route("GET", "/v2/search", [](const httplib::Request& request, httplib::Response& response) {
        const auto query = request.get_param_value("query");
        // A missing or non-numeric limit becomes 0 and gives an empty list; 500 is cut to 100.
        const int limit = std::clamp(std::atoi(request.get_param_value("limit").c_str()), 0, 100);
        // Each sort lists packs of its own, so each has pictures of its own: a page showing several
        // sorts at once decodes every one of them, as it would the service's.
        const auto index = request.get_param_value("index");
        const int sort = index == "follows" ? 1 : index == "updated" ? 2 : index == "downloads" ? 3 : 0;
        auto hits = nlohmann::json::array();
        for (int n = 0; n < limit; ++n) {
            auto hit = modpack_search_hit(n, query);
            // The query's length and the sort both shift the picture: hit 2 for "sky" sorted by
            // "follows" uses 2 + 3 + 1000 = 1005.
            hit["icon_url"] = icon_data_url(n + static_cast<int>(query.size()) + 1000 * sort);
            hits.push_back(std::move(hit));
        }
        // A browser withholds the answer from a page of another origin unless this header allows
        // it.
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content(search_answer(hits), "application/json");
    });
}

// A body already set in the reply is overwritten; its status, headers, delays and gate stay in
// force.
std::string FakeModrinth::host(const std::string& path, const std::string& body, FakeReply reply) {
    reply.body = body;
    server_.route("GET", path, std::move(reply));
    return server_.url(path);
}

// Registers two routes, each with its own gate, so a test can hold one answer while the other goes
// through. With answer_slug set, the project answers under a different slug from the one
// requested.
void FakeModrinth::project(const std::string& path_slug, const std::string& title, const nlohmann::json& versions,
                           const std::string& answer_slug, const HeldAnswers& held) {
    auto versions_reply = FakeReply::json(versions.dump());
    versions_reply.gate = held.versions;
    server_.route("GET", "/v2/project/" + path_slug + "/version", std::move(versions_reply));
    const nlohmann::json project = {
        {"id", "AABBCCDD"},    {"slug", answer_slug.empty() ? path_slug : answer_slug},
        {"title", title},      {"description", "A pack."},
        {"icon_url", nullptr},
    };
    auto project_reply = FakeReply::json(project.dump());
    project_reply.gate = held.project;
    server_.route("GET", "/v2/project/" + path_slug, std::move(project_reply));
}

// For "stone-valley" the archive is served at "/data/stone-valley/pack.mrpack" and listed as
// "stone-valley-1.0.mrpack". Publishing the same slug again replaces its routes.
std::string FakeModrinth::publish(const std::string& slug, const std::string& title, const std::string& archive,
                                  FakeReply archive_reply, const HeldAnswers& held) {
    const auto url = host("/data/" + slug + "/pack.mrpack", archive, std::move(archive_reply));
    project(slug, title,
            nlohmann::json::array({pack_version("v1", {version_file(url, slug + "-1.0.mrpack", archive)})}), "", held);
    return url;
}

// Includes repeated requests and those that matched no route, since the server logs a request
// before looking up its answer.
std::vector<std::string> FakeModrinth::requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
}

}  // namespace tarnwick::testing
