// The argument records of the four commands that take one record under the key `options`.
// The readers check JSON shape and type only: nothing is trimmed, range-checked or defaulted
// here, and an empty text is a valid text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tarnwick {

struct AddModOptions {
    std::string instancePath;
    std::string projectId;
    std::optional<std::string> versionId;
    std::optional<std::string> loader;
    std::optional<std::string> mcVersion;
};
constexpr auto describe_json(const AddModOptions*) {
    using R = AddModOptions;
    return json::record<R>("AddModOptions", json::required("instancePath", &R::instancePath),
                           json::required("projectId", &R::projectId), json::optional("versionId", &R::versionId),
                           json::optional("loader", &R::loader), json::optional("mcVersion", &R::mcVersion));
}

struct RemoveModOptions {
    std::string instancePath;
    std::string modPath;
};
constexpr auto describe_json(const RemoveModOptions*) {
    using R = RemoveModOptions;
    return json::record<R>("RemoveModOptions", json::required("instancePath", &R::instancePath),
                           json::required("modPath", &R::modPath));
}

struct CreateVanillaOptions {
    std::string name;
    std::string mcVersion;
    std::optional<std::string> loader;         // "vanilla" is applied by instance creation
    std::optional<std::string> loaderVersion;  // chosen by instance creation when empty
};
constexpr auto describe_json(const CreateVanillaOptions*) {
    using R = CreateVanillaOptions;
    return json::record<R>("CreateVanillaOptions", json::required("name", &R::name),
                           json::required("mcVersion", &R::mcVersion), json::optional("loader", &R::loader),
                           json::optional("loaderVersion", &R::loaderVersion));
}

struct LaunchOptions {
    std::string sessionId;
    std::string instancePath;
    std::uint32_t ramMb = 0;
    std::optional<std::string> javaPath;
    std::optional<std::string> username;
    std::optional<std::string> uuid;
    std::optional<std::string> accessToken;
};
constexpr auto describe_json(const LaunchOptions*) {
    using R = LaunchOptions;
    return json::record<R>("LaunchOptions", json::required("sessionId", &R::sessionId),
                           json::required("instancePath", &R::instancePath), json::required("ramMb", &R::ramMb),
                           json::optional("javaPath", &R::javaPath), json::optional("username", &R::username),
                           json::optional("uuid", &R::uuid), json::optional("accessToken", &R::accessToken));
}

}  // namespace tarnwick
