/*
 * Turns a version document's text into typed records, each stage working on the value the one
 * before produced. The key rewrite has to come before the mapping, because the records require
 * names such as main_class where the document has mainClass.
 */
#include "game/version_json.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "json/read.hpp"

namespace tarnwick::game {
namespace {

// Matched whole and case-sensitively. A key that is not listed keeps its spelling, so a record
// field with a new snake_case name needs its pair here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kRenamedKeys{{
    {"mainClass", "main_class"},
    {"totalSize", "total_size"},
    {"assetIndex", "asset_index"},
    {"javaVersion", "java_version"},
    {"majorVersion", "major_version"},
    {"mapToResources", "map_to_resources"},
}};

std::string_view normalized_key(std::string_view key) {
    for (const auto& [from, to] : kRenamedKeys) {
        if (key == from) return to;
    }
    return key;
}

}  // namespace

nlohmann::json normalize_version_json_keys(const nlohmann::json& value) {
    if (value.is_object()) {
        // Members come in byte order of their keys; a renamed key that is already present is
        // overwritten, so "main_class" (after "mainClass": 'C' < '_') wins over the camelCase form.
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            // The member is rewritten before it is stored, so {"assetIndex": {"totalSize": 5}}
            // becomes {"asset_index": {"total_size": 5}}. Keys that are data, such as classifier
            // names, go through the same table.
            out[std::string(normalized_key(key))] = normalize_version_json_keys(member);
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(normalize_version_json_keys(element));
        return out;
    }
    return value;
}

Result<VersionJson> load_version_json(std::string_view bytes) {
    auto parsed = json::parse_json_value(bytes);
    if (!parsed) return fail(fmt::format("version json parse: {}", parsed.error()));
    auto loaded = json::json_value_to_record<VersionJson>(normalize_version_json_keys(*parsed));
    if (!loaded) return fail(fmt::format("version json shape: {}", loaded.error()));
    return loaded;
}

}  // namespace tarnwick::game
