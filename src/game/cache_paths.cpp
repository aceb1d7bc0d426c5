/*
 * Computes where the cache's folders lie and vets names and addresses taken from downloaded
 * metadata. The folder functions build on resolve_cache_dir, so a change there moves versions and
 * libraries together. The two checks report a refusal through Result, with a text that names what
 * was refused.
 */
#include "game/cache_paths.hpp"

#include <fmt/format.h>

#include "common/relative_paths.hpp"
#include "common/text.hpp"
#include "net/web_address.hpp"

namespace tarnwick::game {

std::filesystem::path resolve_cache_dir(const std::filesystem::path& data_dir) { return data_dir / "minecraft-cache"; }

std::filesystem::path resolve_versions_dir(const std::filesystem::path& data_dir) {
    return resolve_cache_dir(data_dir) / "versions";
}

std::filesystem::path resolve_libraries_dir(const std::filesystem::path& data_dir) {
    return resolve_cache_dir(data_dir) / "libraries";
}

Result<std::filesystem::path> checked_relative_path(std::string_view value, std::string_view what) {
    // The value may hold any bytes, so it passes through lossy_utf8 before it enters the message.
    const auto refuse = [&](std::string_view reason) {
        return fail(fmt::format("refused {} \"{}\": {}", what, lossy_utf8(value), reason));
    };
    if (value.empty()) return refuse("it is empty");
    const auto parts = relative_path_parts(value);
    // Each fault returns from its case. A new RelativePathFault needs one too, since leaving the
    // switch would go on to use `parts`, which holds no value here.
    if (!parts) {
        switch (parts.error()) {
            case RelativePathFault::nul: return refuse("it holds a NUL byte");
            case RelativePathFault::root: return refuse("it starts at a root");
            case RelativePathFault::climbs: return refuse("it leads out of its folder");
            case RelativePathFault::drive: return refuse("it names a drive");
        }
    }
    if (parts->empty()) return refuse("it names no file");
    std::filesystem::path out;
    // Appending an absolute path with /= would discard what `out` already holds, so the refusals
    // of roots and drives must come before this loop. A value "a\b/c" arrives as three parts.
    for (const auto part : *parts) out /= std::filesystem::path(std::string(part));
    return out;
}

Result<void> checked_download_url(std::string_view url, std::string_view what) {
    // Only a text that starts with a scheme is judged here; anything else is no address at all
    // and fails in the HTTP client with its own text.
    const auto scheme = net::url_scheme(url);
    if (!scheme || net::is_web_scheme(*scheme)) return {};
    return fail(fmt::format("{}: refused address {}: only http and https are fetched", what, url));
}

}  // namespace tarnwick::game
