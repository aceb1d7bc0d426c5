#include "game/asset_objects.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "game/manifest.hpp"
#include "json/read.hpp"

namespace tarnwick::game {
namespace {

using Objects = std::vector<std::tuple<std::string, std::string, std::uint64_t>>;

// What the index record reads: the objects in its order, or its message.
std::string by_record(const std::string& text, Objects& out) {
    auto index = json::parse_json_record<AssetIndex>(text);
    if (!index) return index.error();
    for (const auto& [name, object] : index->objects) out.emplace_back(name, object.hash, object.size);
    return {};
}

std::string by_objects(const std::string& text, Objects& out) {
    auto objects = read_asset_objects(text);
    if (!objects) return objects.error();
    for (const auto& entry : objects->entries()) out.emplace_back(entry.name, entry.hash, entry.size);
    return {};
}

void expect_same_as_the_record(const std::string& text) {
    Objects expected, actual;
    const auto expected_error = by_record(text, expected);
    const auto actual_error = by_objects(text, actual);
    EXPECT_EQ(actual_error, expected_error) << text;
    EXPECT_EQ(actual, expected) << text;
}

// Every text reads as the index record reads it: the plain ones in place, the others through the
// record, with its messages.
TEST(AssetObjects, ReadLikeTheIndexRecord) {
    const std::vector<std::string> texts = {
        // plain: in order, out of order, repeated names (the later stays), flags, spacing
        R"({"objects": {"a": {"hash": "aa01", "size": 1}, "b/c.ogg": {"hash": "bb02", "size": 22}}})",
        R"({"objects": {"z": {"hash": "zz", "size": 3}, "a": {"hash": "aa", "size": 0}, "m": {"size": 5, "hash": "mm"}}})",
        R"({"objects": {"d": {"hash": "old", "size": 1}, "a": {"hash": "x", "size": 1}, "d": {"hash": "new", "size": 2}}})",
        R"({"objects": {"d": {"hash": "1", "size": 1}, "d": {"hash": "2", "size": 2}, "d": {"hash": "3", "size": 3}}})",
        R"({"map_to_resources": true, "objects": {}, "virtual": null})",
        "\t{ \"virtual\" : false ,\r\n \"objects\" : { \"\" : { \"hash\" : \"\" , \"size\" : 18446744073709551615 } } }\n",
        R"({"objects": {"a": {"hash": "h", "size": 9999999999999999999}}})",
        // read by the record: escapes, other text, numbers of other shapes, other keys
        R"({"objects": {"caf\u00e9": {"hash": "a\/b", "size": 1}}})",
        "{\"objects\": {\"caf\xC3\xA9\": {\"hash\": \"h\", \"size\": 1}}}",
        "{\"objects\": {\"bad\xE9\": {\"hash\": \"h\", \"size\": 1}}}",
        "{\"objects\": {\"del\x7F\": {\"hash\": \"h\", \"size\": 1}}}",
        R"({"objects": {"a": {"hash": "h", "size": 1.0}}})",
        R"({"objects": {"a": {"hash": "h", "size": 1e3}}})",
        R"({"objects": {"a": {"hash": "h", "size": -1}}})",
        R"({"objects": {"a": {"hash": "h", "size": 01}}})",
        R"({"objects": {"a": {"hash": "h", "size": 18446744073709551616}}})",
        R"({"objects": {"a": {"hash": "h", "size": 1, "extra": 2}}})",
        R"({"objects": {"a": {"hash": "h", "hash": "i", "size": 1}}})",
        R"({"objects": {"a": {"hash": "h"}}})",
        R"({"objects": {"a": {"hash": 5, "size": 1}}})",
        R"({"objects": {}, "objects": {"a": {"hash": "h", "size": 1}}})",
        R"({"objects": {}, "extra": [1, 2]})",
        R"({"objects": {}, "virtual": "yes"})",
        R"({"objects": {}, "virtual": truex})",
        R"({"objects": []})",
        R"({"objects": {"a": {"hash": "h", "size": 1},}})",
        R"({"objects": {}} trailing)",
        R"({"objects": {"a": {"hash": "h", "size": 1})",
        "{}",
        "",
        "[]",
    };
    for (const auto& text : texts) expect_same_as_the_record(text);
}

// Generated indexes of few names (so that names repeat), in any order, some with escaped or
// non-ASCII text, some cut short: each reads as the record reads it.
TEST(AssetObjects, GeneratedIndexesReadLikeTheIndexRecord) {
    std::mt19937 random(20261216);
    const std::vector<std::string> names = {"a", "b/c", "icons/x.png", "sounds/\\u0041", "caf\xC3\xA9", "z", "m/n/o"};
    const std::vector<std::string> spaces = {"", " ", "\n  ", "\t"};
    for (int round = 0; round < 300; ++round) {
        std::string text = "{" + spaces[random() % spaces.size()] + "\"objects\":{";
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ",";
            text += spaces[random() % spaces.size()];
            const auto& name = names[random() % names.size()];
            const auto hash = fmt::format("{:08x}", random());
            text += random() % 2 ? fmt::format(R"("{}": {{"hash": "{}", "size": {}}})", name, hash, random() % 1000)
                                 : fmt::format(R"("{}":{{"size":{},"hash":"{}"}})", name, random() % 1000, hash);
        }
        text += "}";
        if (random() % 3 == 0) text += R"(, "virtual": true)";
        text += "}";
        if (random() % 10 == 0) text.resize(random() % text.size());
        expect_same_as_the_record(text);
    }
}

TEST(AssetObjects, ViewsStayValidWhenTheObjectsMove) {
    auto read = read_asset_objects(R"({"objects": {"b": {"hash": "hb", "size": 2}, "a": {"hash": "ha", "size": 1}}})");
    ASSERT_TRUE(read);
    std::vector<AssetObjects> moved;
    moved.push_back(std::move(*read));
    moved.emplace_back(std::move(moved.front()));  // moves again as the list grows
    ASSERT_EQ(moved.back().entries().size(), 2u);
    EXPECT_EQ(moved.back().entries()[0].name, "a");
    EXPECT_EQ(moved.back().entries()[1].hash, "hb");
    // Read by the record, with names short enough to sit inside a string object.
    auto short_names = read_asset_objects(R"({"objects": {"\u0061": {"hash": "h", "size": 1}}})");
    ASSERT_TRUE(short_names);
    AssetObjects kept = std::move(*short_names);
    ASSERT_EQ(kept.entries().size(), 1u);
    EXPECT_EQ(kept.entries()[0].name, "a");
    EXPECT_EQ(kept.entries()[0].hash, "h");
}

}  // namespace
}  // namespace tarnwick::game
