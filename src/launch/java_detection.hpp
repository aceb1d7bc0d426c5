// `detect_java`: whether a Java runtime can be started and which one it is, found by running
// `-version` on each candidate in turn (a custom path alone, else "java" on the search path, then
// JAVA_HOME's bin/java). Every probe is bounded in time and killed past the bound: the command
// runs on the window's thread, and a runtime that never ends must not freeze the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace tarnwick::launch {

struct JavaInfo {
    bool found = false;
    std::optional<std::string> path;
    std::optional<std::string> version_raw;
    std::optional<std::uint32_t> major_version;
    std::optional<std::string> vendor;
    std::optional<std::string> error;
};
constexpr auto describe_json(const JavaInfo*) {
    using R = JavaInfo;
    return json::record<R>("JavaInfo", json::required("found", &R::found), json::optional("path", &R::path),
                           json::optional("version_raw", &R::version_raw),
                           json::optional("major_version", &R::major_version), json::optional("vendor", &R::vendor),
                           json::optional("error", &R::error));
}

inline constexpr std::string_view kJavaNotFound = "Java not found on PATH or common locations";

// Long enough for a cold JVM on a slow machine, short enough that a hung one is noticed.
inline constexpr std::chrono::milliseconds kJavaProbeBound = std::chrono::seconds(10);

// The environment values detection reads.
struct JavaEnvironment {
    std::optional<std::string> java_home;  // JAVA_HOME, only when it is valid UTF-8
    std::optional<std::string> path;       // PATH
};
JavaEnvironment process_java_environment();

// The candidates in probing order.
std::vector<std::string> java_candidates(const std::optional<std::string>& custom_path, const JavaEnvironment& env);

// "{}/bin/java" with every trailing '/' of the folder removed (a trailing '\' stays).
std::string java_home_executable(std::string_view java_home);

// What a probe's output says, once a candidate has answered with non-empty output.
JavaInfo describe_java_output(std::string_view candidate, std::string_view output, const JavaEnvironment& env);

// The major version from the quoted version text ("1.8.0_392" -> 8, "21.0.2" -> 21).
std::optional<std::uint32_t> java_major_version(std::string_view version);

// The candidate as a path: itself when it holds '/', else the first PATH entry holding a regular
// file of that name, else itself.
std::string resolve_java_path(std::string_view candidate, const std::optional<std::string>& path_list);

JavaInfo detect_java(const std::optional<std::string>& custom_path,
                     std::chrono::milliseconds probe_bound = kJavaProbeBound);
JavaInfo detect_java(const std::optional<std::string>& custom_path, const JavaEnvironment& env,
                     std::chrono::milliseconds probe_bound);

}  // namespace tarnwick::launch
