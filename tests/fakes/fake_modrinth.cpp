#include "fakes/fake_modrinth.hpp"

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

std::string FakeModrinth::host(const std::string& path, const std::string& body, FakeReply reply) {
    reply.body = body;
    server_.route("GET", path, std::move(reply));
    return server_.url(path);
}

void FakeModrinth::project(const std::string& path_slug, const std::string& title, const nlohmann::json& versions,
                           const std::string& answer_slug) {
    server_.route("GET", "/v2/project/" + path_slug + "/version", FakeReply::json(versions.dump()));
    const nlohmann::json project = {
        {"id", "AABBCCDD"},    {"slug", answer_slug.empty() ? path_slug : answer_slug},
        {"title", title},      {"description", "A pack."},
        {"icon_url", nullptr},
    };
    server_.route("GET", "/v2/project/" + path_slug, FakeReply::json(project.dump()));
}

std::string FakeModrinth::publish(const std::string& slug, const std::string& title, const std::string& archive,
                                  FakeReply archive_reply) {
    const auto url = host("/data/" + slug + "/pack.mrpack", archive, std::move(archive_reply));
    project(slug, title,
            nlohmann::json::array({pack_version("v1", {version_file(url, slug + "-1.0.mrpack", archive)})}));
    return url;
}

std::vector<std::string> FakeModrinth::requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
}

}  // namespace tarnwick::testing
