/*
 * Pins down the JSON reader's behaviour, including the exact text and position of its errors. The
 * sample types describe their own fields through describe_json, and the reader uses those
 * descriptions to fill them, either straight from text or from a value parsed beforehand. A record
 * can also be read through a second view, which changes field kinds and names without a second
 * type. Most tests are tables of input and expected error, where an empty error means the read
 * must succeed, so a change of wording or of column counting breaks many rows at once.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/read.hpp"
#include "json/write.hpp"

namespace sample {

namespace json = tarnwick::json;

struct Latest {
    std::string release;
    std::string snapshot;
};
// The pointer argument only selects the overload by type and is left unnamed because its value is
// not used. The name given here, not the C++ one, appears in errors, and the order of the fields
// is the order of the array form.
constexpr auto describe_json(const Latest*) {
    using R = Latest;
    return json::record<R>("ManifestLatest", json::required("release", &R::release),
                           json::required("snapshot", &R::snapshot));
}

struct Entry {
    std::string id;
    std::optional<std::string> url;
    std::uint64_t size = 0;
};
// Shows three kinds side by side: id must be present, url may be absent or null, and size may be
// absent, keeping its initial 0, but may not be null.
constexpr auto describe_json(const Entry*) {
    using R = Entry;
    return json::record<R>("ManifestVersionEntry", json::required("id", &R::id), json::optional("url", &R::url),
                           json::with_default("size", &R::size));
}

struct Manifest {
    Latest latest;
    std::vector<Entry> versions;
};
// Both members hold other described types, so reading goes down through their descriptions, and an
// error deep inside names the inner record.
constexpr auto describe_json(const Manifest*) {
    using R = Manifest;
    return json::record<R>("VersionManifest", json::required("latest", &R::latest),
                           json::required("versions", &R::versions));
}

// One member for each kind of value whose range or type errors are tested. The extra member takes
// a JSON value of whatever shape.
struct Scalars {
    std::uint64_t big = 0;
    std::uint32_t small = 0;
    bool flag = false;
    std::optional<std::string> note;
    std::map<std::string, std::uint32_t> counts;
    nlohmann::json extra;
};
constexpr auto describe_json(const Scalars*) {
    using R = Scalars;
    return json::record<R>("Scalars", json::with_default("big", &R::big), json::with_default("small", &R::small),
                           json::with_default("flag", &R::flag), json::optional("note", &R::note),
                           json::with_default("counts", &R::counts), json::with_default("extra", &R::extra));
}

struct Conditional {
    std::vector<std::string> rules;
    std::string value;
};
// Both keys are required, so an object with rules alone is not this shape. The alternatives test
// relies on that.
constexpr auto describe_json(const Conditional*) {
    using R = Conditional;
    return json::record<R>("ConditionalArg", json::required("rules", &R::rules), json::required("value", &R::value));
}

struct ArgumentEntry {
    std::variant<std::string, Conditional> value;
};
// A type with alternatives gives only a name, used when no alternative fits. The candidates come
// from the variant, in its order.
constexpr std::string_view describe_json_alternatives(const ArgumentEntry*) { return "ArgumentEntry"; }

struct Options {
    std::string instancePath;
    std::string projectId;
    std::optional<std::string> versionId;
    std::optional<std::string> loader;
    std::optional<std::string> mcVersion;
};
// The two required fields come first, so an array of two elements is already complete and the
// optional ones can be left off its end.
constexpr auto describe_json(const Options*) {
    using R = Options;
    return json::record<R>("AddModOptions", json::required("instancePath", &R::instancePath),
                           json::required("projectId", &R::projectId), json::optional("versionId", &R::versionId),
                           json::optional("loader", &R::loader), json::optional("mcVersion", &R::mcVersion));
}

// One document read two ways: strictly in the records' own view, leniently in LooseView.
struct LooseView {};

struct Part {
    std::string id;
    std::vector<std::string> tags;
};
// Strictly, tags must be given. In LooseView it may be absent and stays empty, but a null is still
// refused. The record's name in errors changes with the view too.
constexpr auto describe_json(const Part*) {
    using R = Part;
    return json::record<R>("StrictPart", json::required("id", &R::id),
                           json::required("tags", &R::tags).in<LooseView>(json::FieldKind::defaulted))
        .named_in<LooseView>("LoosePart");
}

struct Whole {
    std::uint32_t version = 0;
    std::optional<std::string> name;
    std::vector<Part> parts;
};
// In LooseView version is not read and takes no place in the array form, so name moves to the
// front. In the strict view name must be present and not null, although its member is an optional;
// LooseView accepts both absence and null. Parts has one kind for both views.
constexpr auto describe_json(const Whole*) {
    using R = Whole;
    return json::record<R>("StrictWhole",
                           json::required("version", &R::version).in<LooseView>(json::FieldKind::ignored),
                           json::required_value("name", &R::name).in<LooseView>(json::FieldKind::optional),
                           json::required("parts", &R::parts))
        .named_in<LooseView>("LooseWhole");
}

}  // namespace sample

namespace {

using namespace tarnwick::json;

struct Case {
    std::string input;
    std::string expected;  // the error text, or "" when the read succeeds
};

// Success becomes an empty string, so one table can hold both accepted and refused inputs.
std::string manifest_error(std::string_view text) {
    auto result = parse_json_record<sample::Manifest>(text);
    return result ? "" : result.error();
}

// Reads without a record type, so only syntax, number range and nesting depth can fail here.
std::string value_error(std::string_view text) {
    auto result = parse_json_value(text);
    return result ? "" : result.error();
}

TEST(JsonSyntax, EveryFailureHasItsTextAndPosition) {
    // Input that ends too early is told apart from a wrong byte: "nul" is an early end, "nulx" a
    // bad literal at its fourth byte. Text that is not UTF-8 is noticed at the closing quote, so
    // the bad fifth byte of the caf string is reported at column 6. An exponent too large is an
    // error, but 1e-400, too small to represent, is accepted, and so is 18446744073709551616, one
    // above the largest 64-bit integer.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"fals3", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"caf\xE9\"", "invalid unicode code point at line 1 column 6"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\n\n  [1, 2,\n  }", "expected value at line 4 column 3"},
        // Accepted documents.
        {"\"\\ud83c\\udfae \\u00e9\\n\"", ""},
        {"  {\"a\": [1, -2, 3.5e-3, true, false, null, {}]}\n\n", ""},
        {"1e-400", ""},
        {"18446744073709551616", ""},
    };
    // The input is printed with each failure because the rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(value_error(c.input), c.expected) << "input: " << c.input;
}

// In the first text the 5 stands at byte 12 and is reported there, although more garbage follows.
// In the second, latest is missing, but that can only be known at the closing brace, and the stray
// comma at byte 14 comes earlier.
TEST(JsonSyntax, FirstFailureInDocumentOrderWins) {
    // A type failure inside the document is seen before the trailing garbage after it.
    EXPECT_EQ(manifest_error("{\"latest\": 5} xyz"),
              "invalid type: integer `5`, expected struct ManifestLatest at line 1 column 12");
    // A syntax failure before a missing field.
    EXPECT_EQ(manifest_error("{\"other\": [1,,]}"), "expected value at line 1 column 14");
}

// A missing field is reported at the closing brace of the object that lacks it: the inner brace at
// column 25 for snapshot, the outer one at 41 for versions. A repeated field is reported at the
// end of its second key, before the value is read.
TEST(JsonRecords, ShapeFailuresNameTheFieldAndPosition) {
    // A scalar of the wrong type is reported at its last byte, so null starting at column 22 gives
    // 25. A map or sequence is reported just before its opening bracket, as with versions at
    // column 12. In the array form a surplus element counts as trailing characters.
    const Case cases[] = {
        {"{}", "missing field `latest` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct VersionManifest with 2 elements at line 1 column 2"},
        {"5", "invalid type: integer `5`, expected struct VersionManifest at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct VersionManifest at line 1 column 3"},
        {"null", "invalid type: null, expected struct VersionManifest at line 1 column 4"},
        {"{\"latest\":{\"release\":\"1\",\"snapshot\":\"2\"}}", "missing field `versions` at line 1 column 41"},
        {"{\"latest\":{\"release\":\"1\"},\"versions\":[]}", "missing field `snapshot` at line 1 column 25"},
        {"{\"latest\":{\"release\":\"1\",\"release\":\"1\"}}", "duplicate field `release` at line 1 column 34"},
        {"{\"latest\":{\"release\":null,\"snapshot\":\"2\"}}",
         "invalid type: null, expected a string at line 1 column 25"},
        {"{\"latest\":{\"release\":5,\"snapshot\":\"2\"}}",
         "invalid type: integer `5`, expected a string at line 1 column 22"},
        {"{\"versions\":{}}", "invalid type: map, expected a sequence at line 1 column 12"},
        {"{\"versions\":[{\"id\":\"a\"},{\"id\":7}]}",
         "invalid type: integer `7`, expected a string at line 1 column 31"},
        {"{\"versions\":[{\"id\":\"a\",\"size\":-1}]}",
         "invalid value: integer `-1`, expected u64 at line 1 column 32"},
        // Unknown keys: any well-formed value, any number of times; but still well-formed.
        {"{\"x\":[1,{\"y\":null}],\"x\":\"s\",\"latest\":{\"release\":\"1\",\"snapshot\":\"2\",\"LATEST\":0},"
         "\"versions\":[]}",
         ""},
        {"{\"x\":[1,{\"y\":nul}],\"latest\":{}}", "expected ident at line 1 column 17"},
        {"{\"x\":\"caf\xE9\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"latest\":{\"release\":\"1\",\"snapshot\":\"2\"},\"versions\":[]}\n\n", ""},
        {"{\"latest\":{\"release\":\"1\",\"snapshot\":\"2\"},\"versions\":[]}{}",
         "trailing characters at line 1 column 56"},
        {"[{\"release\":\"1\",\"snapshot\":\"2\"},[],3]", "trailing characters at line 1 column 36"},
        {"[[\"1\",\"2\"],[{\"id\":\"a\"}]]", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest_error(c.input), c.expected) << "input: " << c.input;
}

TEST(JsonRecords, OptionalAndDefaultedFields) {
    // The null url reads as absent, and the missing size keeps the member's initial value.
    auto entry = parse_json_record<sample::Entry>(R"({"id":"a","url":null})");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_FALSE(entry->url);
    EXPECT_EQ(entry->size, 0u);
    entry = parse_json_record<sample::Entry>(R"({"id":"a","url":"u","size":7})");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry->url, "u");
    EXPECT_EQ(entry->size, 7u);
    // The letter n commits the reader to null, so the mismatch is found at the next byte, column
    // 18.
    EXPECT_EQ(parse_json_record<sample::Entry>(R"({"id":"a","url":nil})").error(),
              "expected ident at line 1 column 18");
    // A field with a default takes no null.
    EXPECT_EQ(parse_json_record<sample::Entry>(R"({"id":"a","size":null})").error(),
              "invalid type: null, expected u64 at line 1 column 21");
}

// An integer outside the field's range is an invalid value, while a number of another kind is an
// invalid type. 4294967296 is one too many for u32 and gives the first; 1.0 is refused by u64
// although it is whole.
TEST(JsonRecords, NumbersByFieldType) {
    // Minus zero is handled as floating point, since an integer cannot keep its sign.
    // 18446744073709551616 does not fit u64, becomes floating point as well, and is printed in the
    // rounded form of that type. 1e2 is shown as 100.0, not as it was written.
    const Case cases[] = {
        {R"({"big":18446744073709551615,"small":4294967295})", ""},
        {R"({"big":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {R"({"big":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 10"},
        {R"({"big":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 10"},
        {R"({"big":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 10"},
        {R"({"big":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
        {R"({"big":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 27"},
        {R"({"big":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 10"},
        {R"({"small":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
        {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
        {R"({"counts":{"a":1,"a":2},"extra":{"z":[1.5,-3],"a":null}})", ""},
        {R"({"counts":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
        {R"({"counts":{"a":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
    };
    for (const auto& c : cases) {
        auto result = parse_json_record<sample::Scalars>(c.input);
        EXPECT_EQ(result ? "" : result.error(), c.expected) << "input: " << c.input;
    }
    // Repeated keys are fine in a map, unlike repeated fields of a record.
    auto read = parse_json_record<sample::Scalars>(R"({"counts":{"a":1,"a":2},"extra":{"z":1}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->counts.at("a"), 2u) << "a key given twice keeps the later value";
    // Keys in order, out of order, and repeated after others: each keeps its later value.
    auto mixed = parse_json_record<sample::Scalars>(R"({"counts":{"b":1,"d":2,"a":3,"d":4,"c":5,"b":6,"e":7}})");
    ASSERT_TRUE(mixed);
    // Traced through the input, b goes from 1 to 6 and d from 2 to 4, although other keys come
    // between. Code that only compares a key with the one before it would miss both.
    const std::map<std::string, std::uint32_t> expected{{"a", 3}, {"b", 6}, {"c", 5}, {"d", 4}, {"e", 7}};
    EXPECT_EQ(mixed->counts, expected);
}

TEST(JsonRecords, OneBadElementFailsTheWholeList) {
    std::string text = "{\"latest\":[\"1\",\"2\"],\"versions\":[";
    // The first 999 entries are good and only the last is bad, so the failure must not leave a
    // partly filled list as the result. The closing }]} takes three bytes, which puts the end of
    // false at the text's size less 3.
    for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::string(i == 999 ? "{\"id\":false}" : "{\"id\":\"v\"}");
    text += "]}";
    EXPECT_EQ(manifest_error(text),
              "invalid type: boolean `false`, expected a string at line 1 column " + std::to_string(text.size() - 3));
}

// The limit guards values that are built in memory. The skipped value is 100000 levels deep, so a
// skip that called itself once per level would risk running out of stack.
TEST(JsonDepth, BuiltValuesStopAt127LevelsSkippedOnesDoNot) {
    // Gives depth opening brackets followed by as many closing ones, so the bracket that goes too
    // deep stands at the column equal to its level.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(value_error(nested(127)), "");
    // The 128th opening bracket is refused at once, before the matching closing brackets are read.
    EXPECT_EQ(value_error(nested(128)), "recursion limit exceeded at line 1 column 128");
    // An unknown key's value is only scanned, however deep.
    EXPECT_EQ(manifest_error("{\"deep\":" + nested(100000) + ",\"latest\":[\"a\",\"b\"],\"versions\":[]}"), "");
}

TEST(JsonAlternatives, FirstShapeThatReadsIsTaken) {
    // The third element gives its keys in the reverse of the declared order, which makes no
    // difference to an object.
    auto list = parse_json_record<std::vector<sample::ArgumentEntry>>(
        R"(["--demo", {"rules": ["r"], "value": "x"}, {"value": "y", "rules": []}])");
    ASSERT_TRUE(list) << list.error();
    // Fatal, because the elements are indexed below.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(std::get<std::string>((*list)[0].value), "--demo");
    EXPECT_EQ(std::get<sample::Conditional>((*list)[1].value).value, "x");
    // The object lacks value, so neither shape fits. The error names the type but not the reason
    // each alternative failed, and its position is the end of the element, the brace at column 19.
    EXPECT_EQ(parse_json_record<std::vector<sample::ArgumentEntry>>(R"(["a", {"rules": []}])").error(),
              "data did not match any variant of untagged enum ArgumentEntry at line 1 column 19");
    // Writing puts out the held alternative with no tag around it. Fields come in declared order,
    // so the third element's keys swap places compared with the input.
    EXPECT_EQ(to_json_compact(*list), R"(["--demo",{"rules":["r"],"value":"x"},{"rules":[],"value":"y"}])");
}

// Reading from a value that is already parsed has no text to point into, so these errors carry no
// position.
TEST(JsonFromValue, CommandArgumentsRules) {
    const auto read = [](std::string_view text) {
        auto value = parse_json_value(text);
        EXPECT_TRUE(value) << text;
        auto result = json_value_to_record<sample::Options>(*value);
        return result ? std::string() : result.error();
    };
    // The repeated instancePath passes here because the parsed value has already kept just one of
    // the two; a record read straight from text refuses it. Key case counts, so "Loader" is an
    // unknown key and is ignored. An array needs at least the two required elements and may have
    // at most five, and too many gives another message than too few.
    const Case cases[] = {
        {R"({"instancePath":"/i","projectId":"p","versionId":null,"Loader":"x"})", ""},
        {R"({"instancePath":"/i"})", "missing field `projectId`"},
        {R"({"instancePath":"/i","projectId":"p","versionId":7})", "invalid type: integer `7`, expected a string"},
        {R"({"instancePath":"/i","instancePath":"/j","projectId":"p"})", ""},
        {R"(["/i"])", "invalid length 1, expected struct AddModOptions with 5 elements"},
        {R"(["/i","p"])", ""},
        {R"(["/i","p",null,null,null,"extra"])", "invalid length 6, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct AddModOptions"},
        {R"("text")", "invalid type: string \"text\", expected struct AddModOptions"},
        {R"(2048.5)", "invalid type: floating point `2048.5`, expected struct AddModOptions"},
        // Members are visited in byte order: "instancePath" fails before "projectId".
        {R"({"projectId":5,"instancePath":6})", "invalid type: integer `6`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << "input: " << c.input;
}

// Each input is read four times: strictly and loosely, from the text and from a parsed value.
TEST(JsonViews, EachViewReadsWithItsOwnKindsAndNames) {
    struct ViewCase {
        std::string input;
        std::string strict;  // the error text in the records' own view, or "" when it reads
        std::string loose;   // the same in LooseView
    };
    // For [1,"n",[]] the strict view takes 1 as version, while the loose view has no place for
    // version and so tries 1 as name, failing at column 2. The reverse holds for ["n",[["a"]]],
    // where the loose view also lets the inner array stop before tags. With [1] the loose view
    // meets the wrong type before it can notice that an element is missing.
    const ViewCase cases[] = {
        {R"({"version":1,"name":"n","parts":[{"id":"a","tags":[]}]})", "", ""},
        {R"({"parts":[]})", "missing field `version` at line 1 column 12", ""},
        {R"({"version":1,"parts":[]})", "missing field `name` at line 1 column 24", ""},
        {R"({"version":1,"name":null,"parts":[]})", "invalid type: null, expected a string at line 1 column 24", ""},
        // A key the view does not take is skipped whatever it holds.
        {R"({"version":"one","name":"n","parts":[]})", "invalid type: string \"one\", expected u32 at line 1 column 16",
         ""},
        {R"({"version":1,"name":"n","parts":[{"id":"a"}]})", "missing field `tags` at line 1 column 43", ""},
        {R"({"version":1,"name":"n","parts":[{"id":"a","tags":null}]})",
         "invalid type: null, expected a sequence at line 1 column 54",
         "invalid type: null, expected a sequence at line 1 column 54"},
        {R"({"version":1,"name":"n","parts":[5]})",
         "invalid type: integer `5`, expected struct StrictPart at line 1 column 34",
         "invalid type: integer `5`, expected struct LoosePart at line 1 column 34"},
        {"null", "invalid type: null, expected struct StrictWhole at line 1 column 4",
         "invalid type: null, expected struct LooseWhole at line 1 column 4"},
        // The array form gives only the view's own fields their places.
        {R"([1,"n",[]])", "", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"(["n",[["a"]]])", "invalid type: string \"n\", expected u32 at line 1 column 4", ""},
        {R"([1])", "invalid length 1, expected struct StrictWhole with 3 elements at line 1 column 3",
         "invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"(["n"])", "invalid type: string \"n\", expected u32 at line 1 column 4",
         "invalid length 1, expected struct LooseWhole with 2 elements at line 1 column 5"},
    };
    for (const auto& c : cases) {
        // Without a view argument the kinds and names given in the description itself apply.
        const auto strict = parse_json_record<sample::Whole>(c.input);
        const auto loose = parse_json_record<sample::Whole, sample::LooseView>(c.input);
        EXPECT_EQ(strict ? "" : strict.error(), c.strict) << "input: " << c.input;
        EXPECT_EQ(loose ? "" : loose.error(), c.loose) << "input: " << c.input;
        // From an already parsed value the same fails or reads, with the same text less its position.
        const auto value = parse_json_value(c.input);
        // The inputs are well-formed JSON, so a failure further down comes from the record step
        // and not from parsing.
        ASSERT_TRUE(value) << c.input;
        const auto strict_tree = json_value_to_record<sample::Whole>(*value);
        const auto loose_tree = json_value_to_record<sample::Whole, sample::LooseView>(*value);
        // Where no position is present, find returns npos and substr keeps the whole string, so an
        // expected success stays an empty string.
        EXPECT_EQ(strict_tree ? "" : strict_tree.error(), c.strict.substr(0, c.strict.find(" at line "))) << c.input;
        EXPECT_EQ(loose_tree ? "" : loose_tree.error(), c.loose.substr(0, c.loose.find(" at line "))) << c.input;
    }
    // ... and as often as it comes.
    EXPECT_EQ(parse_json_record<sample::Whole>(R"({"version":1,"version":[],"name":"n","parts":[]})").error(),
              "duplicate field `version` at line 1 column 22");
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments. The second version is a list, yet it passes, because a skipped key is
    // checked neither for type nor for repeats.
    EXPECT_TRUE((parse_json_record<sample::Whole, sample::LooseView>(R"({"version":1,"version":[],"parts":[]})")));

    const auto loose = parse_json_record<sample::Whole, sample::LooseView>(R"({"version":7,"parts":[{"id":"a"}]})");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->version, 0u) << "a key the view skips leaves its member as it was";
    EXPECT_FALSE(loose->name);
    EXPECT_TRUE(loose->parts.at(0).tags.empty());
    // The loose view has two places, name and parts, so the third element is one too many.
    const auto too_long = json_value_to_record<sample::Whole, sample::LooseView>(
        *parse_json_value(R"(["n",[],"extra"])"));
    EXPECT_EQ(too_long.error(), "invalid length 3, expected fewer elements in array");
}

// The error text is fixed whatever went wrong, so a caller cannot tell a bad shape from bad syntax
// by it.
TEST(JsonFromValue, ServiceAnswersFailWithOneText) {
    EXPECT_TRUE(decode_response_body<sample::Latest>(R"({"release":"1","snapshot":"2"})"));
    // In turn: an empty body, an object without the required fields, something that is not JSON,
    // and a good object followed by stray text.
    for (const char* body : {"", "{}", "<html>", R"({"release":"1","snapshot":"2"} x)"}) {
        auto result = decode_response_body<sample::Latest>(body);
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error(), "error decoding response body");
    }
}

}  // namespace
