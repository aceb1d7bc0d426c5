/*
 * Pins, byte for byte, the text that the JSON writer gives for described records, plain values and
 * generic JSON values. Each sample record has a describe_json overload naming its keys, members
 * and field kinds; to_json_compact and to_json_pretty write through that description, and
 * parse_json_record reads through it. A tag type given as template argument selects a view, which
 * can change the kind of single fields. One test feeds the written text back through the reader.
 */
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/write.hpp"

namespace sample_write {

namespace json = tarnwick::json;

struct Inner {
    std::string name;
    std::optional<std::uint32_t> count;
};
// The unnamed pointer carries no value: its type alone picks the overload. The order of the fields
// here is the order of keys in the output.
constexpr auto describe_json(const Inner*) {
    using R = Inner;
    return json::record<R>("Inner", json::required("name", &R::name), json::optional("count", &R::count));
}

struct Outer {
    std::string zeta;
    std::vector<Inner> items;
    std::optional<std::string> missing;
    bool on = false;
    std::vector<std::string> empty;
};
constexpr auto describe_json(const Outer*) {
    using R = Outer;
    return json::record<R>("Outer", json::required("zeta", &R::zeta), json::required("items", &R::items),
                           json::optional("missing", &R::missing), json::with_default("on", &R::on),
                           json::with_default("empty", &R::empty));
}

struct Sparse {
    std::optional<std::string> first;
    std::string middle;
    std::optional<std::string> last;
};
// Both outer fields are omitted when empty, so the commas have to come out right with the first
// key gone and with the last key gone.
constexpr auto describe_json(const Sparse*) {
    using R = Sparse;
    return json::record<R>("Sparse", json::optional_omitted("first", &R::first), json::required("middle", &R::middle),
                           json::optional_omitted("last", &R::last));
}

// A writer that leaves some keys out: ShortView.
struct ShortView {};
struct Viewed {
    std::optional<std::string> loader;
    std::string name;
    std::vector<Inner> extras;
};
constexpr auto describe_json(const Viewed*) {
    using R = Viewed;
    using json::FieldKind;
    // in<ShortView> changes a field's kind for that view alone: an empty loader is null by default
    // but left out in the view, and extras disappears whatever it holds.
    return json::record<R>("Viewed", json::optional("loader", &R::loader).in<ShortView>(FieldKind::optional_omitted),
                           json::required("name", &R::name),
                           json::required("extras", &R::extras).in<ShortView>(FieldKind::ignored));
}

}  // namespace sample_write

namespace {

using namespace tarnwick::json;
using sample_write::Inner;
using sample_write::Outer;

const Outer kOuter{"z", {{"a", 1}, {"b", std::nullopt}}, std::nullopt, true, {}};

TEST(JsonWrite, CompactKeepsDeclarationOrderAndWritesNull) {
    EXPECT_EQ(
        to_json_compact(kOuter),
        R"({"zeta":"z","items":[{"name":"a","count":1},{"name":"b","count":null}],"missing":null,"on":true,"empty":[]})");
}

TEST(JsonWrite, AnOmittedFieldIsLeftOutOnlyWhenEmptyAndReadsBack) {
    using sample_write::Sparse;
    EXPECT_EQ(to_json_compact(Sparse{std::nullopt, "m", std::nullopt}), R"({"middle":"m"})");
    EXPECT_EQ(to_json_pretty(Sparse{std::nullopt, "m", "l"}), "{\n  \"middle\": \"m\",\n  \"last\": \"l\"\n}");
    EXPECT_EQ(to_json_compact(Sparse{"f", "m", std::nullopt}), R"({"first":"f","middle":"m"})");
    // The text lacks first, and reading it gives an empty optional, not an error.
    const auto read = parse_json_record<Sparse>(R"({"middle":"m","last":"l"})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->first);
    EXPECT_EQ(read->last, "l");
}

TEST(JsonWrite, AViewWritesOnlyItsOwnFieldsAsItsKindsSay) {
    using sample_write::ShortView;
    using sample_write::Viewed;
    const Viewed bare{std::nullopt, "n", {{"a", 1}}};
    EXPECT_EQ(to_json_compact(bare), R"({"loader":null,"name":"n","extras":[{"name":"a","count":1}]})");
    EXPECT_EQ(to_json_compact<ShortView>(bare), R"({"name":"n"})");
    EXPECT_EQ(to_json_pretty<ShortView>(Viewed{"q", "n", {}}), "{\n  \"loader\": \"q\",\n  \"name\": \"n\"\n}");
}

TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalLineFeed) {
    EXPECT_EQ(to_json_pretty(kOuter), R"({
  "zeta": "z",
  "items": [
    {
      "name": "a",
      "count": 1
    },
    {
      "name": "b",
      "count": null
    }
  ],
  "missing": null,
  "on": true,
  "empty": []
})");
    EXPECT_EQ(to_json_pretty(nlohmann::json::object()), "{}");
}

TEST(JsonWrite, RecordsRoundTrip) {
    for (const auto& text : {to_json_compact(kOuter), to_json_pretty(kOuter)}) {
        auto back = parse_json_record<Outer>(text);
        ASSERT_TRUE(back) << back.error();
        // Outer has no equality operator, so the two values are compared by their compact text.
        EXPECT_EQ(to_json_compact(*back), to_json_compact(kOuter));
    }
}

TEST(JsonWrite, StringEscapes) {
    EXPECT_EQ(to_json_compact(std::string("q\" b\\ \b\t\n\f\r \x01\x1f / \xC3\xA9 \x7f")),
              "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / \xC3\xA9 \x7f\"");
    // Bytes that are not UTF-8 never produce invalid JSON.
    EXPECT_EQ(to_json_compact(std::string("caf\xE9")), "\"caf\xEF\xBF\xBD\"");
}

TEST(JsonWrite, GenericValuesSortKeysByBytesAndKeepNumberKinds) {
    auto value = parse_json_value(
        R"({"b":1,"B":2,"a":{"é":3,"z":-4},"_":[1.5,1.0,1e20,0.0001,1e-7,18446744073709551615]})");
    ASSERT_TRUE(value) << value.error();
    // Bytes order the keys as B (0x42), _ (0x5F), a (0x61), b (0x62), and z before é, whose first
    // byte is 0xC3. The last number is 2^64 - 1, which needs an unsigned 64-bit integer to stay
    // exact.
    EXPECT_EQ(to_json_compact(*value),
              R"({"B":2,"_":[1.5,1.0,1e20,0.0001,1e-7,18446744073709551615],"a":{"z":-4,"é":3},"b":1})");
}

TEST(JsonWrite, FloatForms) {
    // The form switches to an exponent between 1e15 and 1e16 at the top and between 1.5e-5 and
    // 1.5e-6 at the bottom. Whole numbers in plain form keep a .0, which tells them from integers.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {123456.0, "123456.0"},
        {0.3, "0.3"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-5, "0.000015"},
        {1.5e-6, "1.5e-6"},
        {-2.5e300, "-2.5e300"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(to_json_compact(number), text) << number;
}

}  // namespace
