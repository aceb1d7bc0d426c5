/*
 * Feeds JSON text to `parse_json_record` and checks the `VersionManifest` and `AssetIndex` records
 * that come out, or the exact error text when parsing fails. Good input is read back through the
 * record's fields or through `find_manifest_version`, which answers with a pointer that is null
 * when no id matches. Each test builds its own input and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/manifest.hpp"
#include "json/read.hpp"

namespace tarnwick::game {
namespace {

TEST(VersionManifest, ReadsEntriesInOrderAndFindsTheFirstExactId) {
    // The three entries differ in shape: the first carries `time` and `complianceLevel`, the
    // others do not, and the list still parses. `1.8.9` is listed twice, so the address ending in
    // `2.json` shows that the earlier entry wins.
    auto manifest = json::parse_json_record<VersionManifest>(R"({
      "latest": {"release": "1.20.1", "snapshot": "23w31a"},
      "versions": [
        {"id": "1.20.1", "type": "release", "url": "https://m/1.json", "time": "t", "sha1": "a", "complianceLevel": 1},
        {"id": "1.8.9", "type": "release", "url": "https://m/2.json", "sha1": "b"},
        {"id": "1.8.9", "type": "release", "url": "https://m/3.json", "sha1": "c"}]})");
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->versions.size(), 3u);
    EXPECT_EQ(find_manifest_version(*manifest, "1.8.9")->url, "https://m/2.json");
    EXPECT_EQ(find_manifest_version(*manifest, "1.20.1")->url, "https://m/1.json");
    EXPECT_EQ(find_manifest_version(*manifest, "1.20.1 "), nullptr);
    EXPECT_EQ(find_manifest_version(*manifest, ""), nullptr);
}

TEST(VersionManifest, OneBadEntryFailsTheWholeDocument) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {R"({"latest": {"release": "a", "snapshot": "b"}, "versions": [
              {"id": "x", "type": "release", "url": "u", "sha1": "s"}, {"id": "y", "type": "release", "url": "u"}]})",
         "missing field `sha1` at line 2 column 113"},
        {R"({"versions": []})", "missing field `latest` at line 1 column 16"},
    };
    for (const auto& [text, error] : cases) {
        auto manifest = json::parse_json_record<VersionManifest>(text);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), error);
    }
    auto empty = json::parse_json_record<VersionManifest>(
        R"({"latest": {"release": "a", "snapshot": "b"}, "versions": []})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->versions.empty());
}

TEST(AssetIndex, ReadsObjectsAndFlags) {
    // The repeated key keeps its later value, which leaves two objects and the hash `new`. A
    // `null` flag is accepted and reads as not set.
    auto index = json::parse_json_record<AssetIndex>(R"({"map_to_resources": true, "objects": {
        "icons/icon_16x16.png": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 3665},
        "lang/de_de.lang": {"hash": "old", "size": 1}, "lang/de_de.lang": {"hash": "new", "size": 2}},
        "virtual": null})");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->objects.size(), 2u);
    EXPECT_EQ(index->objects.at("lang/de_de.lang").hash, "new");
    EXPECT_EQ(index->map_to_resources, true);
    EXPECT_FALSE(index->virtual_);

    auto legacy = json::parse_json_record<AssetIndex>(R"({"virtual": true, "objects": {}})");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->virtual_, true);
}

TEST(AssetIndex, FailureTexts) {
    // A wrong container is reported just before it opens (column 12, ahead of the `[`), a wrong
    // scalar at its last character (column 42, the `1` of `-1`).
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"{}", "missing field `objects` at line 1 column 2"},
        {R"({"objects": []})", "invalid type: sequence, expected a map at line 1 column 12"},
        {R"({"objects": {}, "virtual": "yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 32"},
        {R"({"objects": {"a": {"hash": "h", "size": -1}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 42"},
        {R"({"objects": {"a": {"hash": "h"}}})", "missing field `size` at line 1 column 31"},
    };
    for (const auto& [text, error] : cases) {
        auto index = json::parse_json_record<AssetIndex>(text);
        ASSERT_FALSE(index) << text;
        EXPECT_EQ(index.error(), error);
    }
}

}  // namespace
}  // namespace tarnwick::game
