/*
 * Asks a loader's metadata service which loader versions exist for a game version and picks one.
 * Fabric and Quilt share the request, decoding and error texts in resolve_loader_version, and
 * differ in base address, wording and the pick function passed in. Both picks take the first
 * acceptable entry, so the result depends on the order in which the service lists them.
 */
#include "instances/loader_versions.hpp"

#include <fmt/format.h>

#include "json/read.hpp"
#include "net/fetch.hpp"
#include "net/url_encoding.hpp"

namespace tarnwick::instances {
namespace {

using Pick = std::optional<std::string> (*)(const std::vector<LoaderEntry>&);

// `prefix` is "fabric" or "quilt", `display` "Fabric" or "Quilt".
Result<std::string> resolve_loader_version(net::HttpClient& client, std::string_view base, std::string_view prefix,
                                           std::string_view display, Pick pick, std::string_view mc_version,
                                           const net::StopCheck& stop) {
    // Encoding keeps a game version with a slash or blank inside one path segment.
    const auto url = fmt::format("{}/versions/loader/{}", base, net::percent_encode_path_segment(mc_version));
    // These name the steps in error texts. The parse name serves both fetch_body and the decoding
    // below, so the two report alike.
    const auto list = fmt::format("{} loader list", prefix), http = fmt::format("{} loader http", prefix),
               parse = fmt::format("{} loader parse", prefix);
    auto body = net::fetch_body(client, url, {list, http, parse}, stop);
    if (!body) return fail(body.error());
    auto entries = json::decode_response_body<std::vector<LoaderEntry>>(*body);
    if (!entries) return fail(fmt::format("{}: {}", parse, entries.error()));
    auto picked = pick(*entries);
    // The picks return none only for an empty list, so a list of unstable versions does not end
    // here.
    if (!picked) return fail(fmt::format("No {} loader versions available for Minecraft {}", display, mc_version));
    return std::move(*picked);
}

}  // namespace

std::optional<std::string> pick_fabric_loader(const std::vector<LoaderEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    for (const auto& entry : entries) {
        // With 0.16.0 unstable and 0.15.11 stable after it, 0.15.11 is chosen.
        if (entry.loader.stable) return entry.loader.version;
    }
    // Nothing is marked stable, so the first entry stands in.
    return entries.front().loader.version;
}

std::optional<std::string> pick_quilt_loader(const std::vector<LoaderEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    for (const auto& entry : entries) {
        const auto& version = entry.loader.version;
        // Quilt versions are judged by their text, not by the stable flag: "0.27.0-beta.1" is
        // passed over for a following "0.26.4". The search is case-sensitive and matches anywhere
        // in the text.
        if (version.find("beta") == std::string::npos && version.find("rc") == std::string::npos) return version;
    }
    // With only beta and rc versions listed, the first is still used; the check for an empty list
    // makes front() valid.
    return entries.front().loader.version;
}

Result<std::string> resolve_fabric_loader_version(net::HttpClient& client, const Settings& settings,
                                                  std::string_view mc_version, const net::StopCheck& stop) {
    return resolve_loader_version(client, settings.fabricMetaBase, "fabric", "Fabric", pick_fabric_loader, mc_version,
                                  stop);
}

Result<std::string> resolve_quilt_loader_version(net::HttpClient& client, const Settings& settings,
                                                 std::string_view mc_version, const net::StopCheck& stop) {
    return resolve_loader_version(client, settings.quiltMetaBase, "quilt", "Quilt", pick_quilt_loader, mc_version,
                                  stop);
}

}  // namespace tarnwick::instances
