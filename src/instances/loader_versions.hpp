// The Fabric and Quilt loader version chosen for a game version when none is given. Instance
// creation and the launch both use these, with the same requests and texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"
#include "net/http_client.hpp"

namespace tarnwick::instances {

struct LoaderVersion {
    std::string version;
    bool stable = false;
};
constexpr auto describe_json(const LoaderVersion*) {
    using R = LoaderVersion;
    return json::record<R>("LoaderVersion", json::required("version", &R::version),
                           json::with_default("stable", &R::stable));
}

struct LoaderEntry {
    LoaderVersion loader;
};
constexpr auto describe_json(const LoaderEntry*) {
    using R = LoaderEntry;
    return json::record<R>("LoaderEntry", json::required("loader", &R::loader));
}

// Fabric: the first stable entry, else the first. Quilt: the first whose version contains neither
// "beta" nor "rc", else the first. None for an empty list.
std::optional<std::string> pick_fabric_loader(const std::vector<LoaderEntry>& entries);
std::optional<std::string> pick_quilt_loader(const std::vector<LoaderEntry>& entries);

// Asks the metadata service ("{base}/versions/loader/{game version as one path segment}") and
// picks. Errors: "fabric loader list: {}", "fabric loader http: {}", "fabric loader parse: {}",
// "No Fabric loader versions available for Minecraft {}" (Quilt alike, with "quilt" and "Quilt").
// A `stop` that turns true ends the request where it stands.
Result<std::string> resolve_fabric_loader_version(net::HttpClient& client, const Settings& settings,
                                                  std::string_view mc_version, const net::StopCheck& stop = {});
Result<std::string> resolve_quilt_loader_version(net::HttpClient& client, const Settings& settings,
                                                 std::string_view mc_version, const net::StopCheck& stop = {});

}  // namespace tarnwick::instances
