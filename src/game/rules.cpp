/*
 * Decides whether a library applies to a system and which download it then gives, and turns Maven
 * coordinates into file paths. select_library_artifact asks evaluate_rules first, which combines
 * the rules that rule_applies lets through. Both the rule test and the natives look-up compare
 * against the spelling from os_name_text.
 */
#include "game/rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/system_figures.hpp"

namespace tarnwick::game {

std::string_view os_name_text(OsName os) {
    switch (os) {
        case OsName::osx: return "osx";
        case OsName::linux: return "linux";
        case OsName::windows: return "windows";
    }
    return "windows";
}

OsName running_os() {
    if (platform::build_os_name == "windows") return OsName::windows;
    if (platform::build_os_name == "macos") return OsName::osx;
    // Any build that is neither Windows nor macOS counts as Linux.
    return OsName::linux;
}

std::string_view running_arch() {
    // The descriptions call 64-bit ARM "arm64".
    if (platform::build_architecture == "aarch64") return "arm64";
    return platform::build_architecture;
}

namespace {

bool rule_applies(const Rule& rule, OsName os) {
    if (rule.os && rule.os->name && *rule.os->name != os_name_text(os)) return false;
    if (rule.features) {
        // A feature listed as false doesn't stop the rule, because an absent feature satisfies it.
        const auto wanted = [](const auto& feature) { return feature.second; };
        if (std::ranges::any_of(*rule.features, wanted)) return false;
    }
    return true;
}

}  // namespace

bool evaluate_rules(const std::vector<Rule>& rules, OsName os) {
    if (rules.empty()) return true;
    // With "allow" for every system followed by "disallow" for osx, linux ends true, while osx
    // turns true and then false.
    bool allowed = false;
    for (const auto& rule : rules) {
        if (!rule_applies(rule, os)) continue;
        if (rule.action == "allow") allowed = true;
        else if (rule.action == "disallow") allowed = false;
    }
    return allowed;
}

std::optional<SelectedArtifact> select_library_artifact(const Library& library, OsName os) {
    if (library.rules && !evaluate_rules(*library.rules, os)) return std::nullopt;
    if (library.natives && library.downloads && library.downloads->classifiers) {
        if (const auto entry = library.natives->find(std::string(os_name_text(os))); entry != library.natives->end()) {
            const auto& classifiers = *library.downloads->classifiers;
            // The natives value is a key into the classifiers. If either look-up finds nothing,
            // control falls through to the library's own artifact.
            if (const auto found = classifiers.find(entry->second); found != classifiers.end()) {
                return SelectedArtifact{found->second, true};
            }
        }
    }
    if (library.downloads && library.downloads->artifact) return SelectedArtifact{*library.downloads->artifact, false};
    return std::nullopt;
}

std::string resolve_maven_path(std::string_view coordinate) {
    std::vector<std::string_view> parts;
    // Empty parts are kept: "a::b" gives "a", "" and "b", and an empty coordinate gives one empty
    // part.
    for (std::size_t start = 0;;) {
        const auto colon = coordinate.find(':', start);
        parts.push_back(
            coordinate.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 3) {
        std::string path(coordinate);
        std::ranges::replace(path, ':', '/');
        return path;
    }
    std::string group(parts[0]);
    // Only the group's dots become folders; "org.lwjgl:lwjgl:3.3.1" gives
    // org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar.
    std::ranges::replace(group, '.', '/');
    const auto artifact = parts[1];
    const auto version = parts[2];
    const auto classifier = parts.size() >= 4 ? parts[3] : std::string_view{};
    // A trailing colon, as in "g:a:1:", leaves the classifier empty and so adds no dangling "-" to
    // the file name.
    const auto file = classifier.empty() ? fmt::format("{}-{}.jar", artifact, version)
                                         : fmt::format("{}-{}-{}.jar", artifact, version, classifier);
    return fmt::format("{}/{}/{}/{}", group, artifact, version, file);
}

}  // namespace tarnwick::game
