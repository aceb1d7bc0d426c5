// The game version description: the vendor's version document as typed records.
//
// Loading parses the text into a generic value, rewrites the document's camelCase keys into the
// forms the records read (normalize_version_json_keys), then maps the value onto VersionJson.
// The records are only read; the cache keeps the fetched text, never a rewritten one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "json/record.hpp"

namespace tarnwick::game {

namespace json = tarnwick::json;

struct AssetIndexRef {
    std::string id;
    std::string sha1;
    std::uint64_t size = 0;
    std::uint64_t total_size = 0;
    std::string url;
};
constexpr auto describe_json(const AssetIndexRef*) {
    using R = AssetIndexRef;
    return json::record<R>("AssetIndexRef", json::required("id", &R::id), json::required("sha1", &R::sha1),
                           json::required("size", &R::size), json::required("total_size", &R::total_size),
                           json::required("url", &R::url));
}

struct DownloadRef {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};
constexpr auto describe_json(const DownloadRef*) {
    using R = DownloadRef;
    return json::record<R>("DownloadRef", json::required("sha1", &R::sha1), json::required("size", &R::size),
                           json::required("url", &R::url));
}

// Only the client is read; the vendor's other downloads are ignored.
struct VersionDownloads {
    DownloadRef client;
};
constexpr auto describe_json(const VersionDownloads*) {
    using R = VersionDownloads;
    return json::record<R>("VersionDownloads", json::required("client", &R::client));
}

struct LibraryArtifact {
    std::optional<std::string> path;  // below the libraries folder; else the Maven path
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};
constexpr auto describe_json(const LibraryArtifact*) {
    using R = LibraryArtifact;
    return json::record<R>("LibraryArtifact", json::optional_positioned("path", &R::path),
                           json::required("sha1", &R::sha1), json::required("size", &R::size),
                           json::required("url", &R::url));
}

struct LibraryDownloads {
    std::optional<LibraryArtifact> artifact;
    std::optional<std::map<std::string, LibraryArtifact>> classifiers;
};
constexpr auto describe_json(const LibraryDownloads*) {
    using R = LibraryDownloads;
    return json::record<R>("LibraryDownloads", json::optional("artifact", &R::artifact),
                           json::optional("classifiers", &R::classifiers));
}

struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;
    std::optional<std::string> version;
};
constexpr auto describe_json(const OsRule*) {
    using R = OsRule;
    return json::record<R>("OsRule", json::optional_positioned("name", &R::name),
                           json::optional_positioned("arch", &R::arch),
                           json::optional_positioned("version", &R::version));
}

struct Rule {
    std::string action;  // "allow" and "disallow" act; any other text is kept and has no effect
    std::optional<OsRule> os;
    std::optional<std::map<std::string, bool>> features;
};
constexpr auto describe_json(const Rule*) {
    using R = Rule;
    return json::record<R>("Rule", json::required("action", &R::action), json::optional("os", &R::os),
                           json::optional("features", &R::features));
}

struct Library {
    std::string name;  // Maven coordinate
    std::optional<LibraryDownloads> downloads;
    std::optional<std::vector<Rule>> rules;
    std::optional<std::map<std::string, std::string>> natives;  // OS name -> classifier
};
constexpr auto describe_json(const Library*) {
    using R = Library;
    return json::record<R>("Library", json::required("name", &R::name), json::optional("downloads", &R::downloads),
                           json::optional("rules", &R::rules), json::optional("natives", &R::natives));
}

// One argument or several, in order.
struct ArgumentValue {
    std::variant<std::string, std::vector<std::string>> value;
};
constexpr std::string_view describe_json_alternatives(const ArgumentValue*) { return "ArgumentValue"; }

struct ConditionalArg {
    std::vector<Rule> rules;
    ArgumentValue value;
};
constexpr auto describe_json(const ConditionalArg*) {
    using R = ConditionalArg;
    return json::record<R>("ConditionalArg", json::required("rules", &R::rules), json::required("value", &R::value));
}

// An argument that always applies (text) or one that applies where its rules allow.
struct ArgumentEntry {
    std::variant<std::string, ConditionalArg> value;
};
constexpr std::string_view describe_json_alternatives(const ArgumentEntry*) { return "ArgumentEntry"; }

struct Arguments {
    std::vector<ArgumentEntry> game;
    std::vector<ArgumentEntry> jvm;
};
constexpr auto describe_json(const Arguments*) {
    using R = Arguments;
    return json::record<R>("Arguments", json::with_default("game", &R::game), json::with_default("jvm", &R::jvm));
}

struct JavaVersion {
    std::uint32_t major_version = 0;
};
constexpr auto describe_json(const JavaVersion*) {
    using R = JavaVersion;
    return json::record<R>("JavaVersion", json::required("major_version", &R::major_version));
}

struct VersionJson {
    std::string id;
    std::string main_class;
    AssetIndexRef asset_index;
    std::string assets;  // the asset index's name; the cache stores it as "<assets>.json"
    VersionDownloads downloads;
    std::vector<Library> libraries;
    std::optional<Arguments> arguments;               // newer versions
    std::optional<std::string> minecraft_arguments;   // older versions: the game arguments as one text
    std::optional<JavaVersion> java_version;
    std::optional<std::string> type;
};
constexpr auto describe_json(const VersionJson*) {
    using R = VersionJson;
    return json::record<R>("VersionJson", json::required("id", &R::id), json::required("main_class", &R::main_class),
                           json::required("asset_index", &R::asset_index), json::required("assets", &R::assets),
                           json::required("downloads", &R::downloads), json::required("libraries", &R::libraries),
                           json::optional("arguments", &R::arguments),
                           json::optional("minecraftArguments", &R::minecraft_arguments),
                           json::optional("java_version", &R::java_version), json::optional("type", &R::type));
}

// The same value with the document's camelCase keys replaced, at every depth, by the forms the
// records read (mainClass -> main_class, ...; minecraftArguments stays). Where an object holds
// both forms, the snake_case member wins. Never fails.
nlohmann::json normalize_version_json_keys(const nlohmann::json& value);

// The whole document's bytes to a VersionJson. Errors: "version json parse: {reader message with
// position}" or "version json shape: {reader message}". No file or network access.
Result<VersionJson> load_version_json(std::string_view bytes);

}  // namespace tarnwick::game
