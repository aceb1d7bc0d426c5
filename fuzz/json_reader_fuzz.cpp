// Fuzzes the JSON reader: it must never crash, hang or leak, and must never accept a document
// that a strict JSON reader rejects. Every accepted document must also survive a write and a
// read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/read.hpp"
#include "json/write.hpp"

namespace fuzz_records {

namespace json = tarnwick::json;

// One member of each kind of description, required, optional and defaulted, so that a document
// exercises all three. It is used both as an element of Root's list and as an alternative of
// Either.
struct Leaf {
    std::string name;
    std::optional<std::uint32_t> count;
    bool flag = false;
};
constexpr auto describe_json(const Leaf*) {
    using R = Leaf;
    return json::record<R>("Leaf", json::required("name", &R::name), json::optional("count", &R::count),
                           json::with_default("flag", &R::flag));
}

// The two alternatives differ in JSON shape, a text against an object, so the reader has to choose
// one from the value it meets.
struct Either {
    std::variant<std::string, Leaf> value;
};
constexpr std::string_view describe_json_alternatives(const Either*) { return "Either"; }

// No member is described as required, so an empty object is the smallest candidate for a record.
// The unsigned 64-bit, signed 64-bit and floating members put different number ranges under test.
struct Root {
    std::vector<Leaf> leaves;
    std::map<std::string, std::uint64_t> sizes;
    std::optional<nlohmann::json> extra;
    std::vector<Either> mixed;
    double ratio = 0;
    std::int64_t offset = 0;
};
constexpr auto describe_json(const Root*) {
    using R = Root;
    return json::record<R>("Root", json::with_default("leaves", &R::leaves), json::with_default("sizes", &R::sizes),
                           json::optional("extra", &R::extra), json::with_default("mixed", &R::mixed),
                           json::with_default("ratio", &R::ratio), json::with_default("offset", &R::offset));
}

}  // namespace fuzz_records

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // This verdict is used in one direction only: a text refused here must not be read below,
    // while one accepted here may still be refused.
    const bool strict_accepts = nlohmann::json::accept(input.begin(), input.end());

    auto value = tarnwick::json::parse_json_value(input);
    if (value) {
        if (!strict_accepts) std::abort();
        const auto written = tarnwick::json::to_json_compact(*value);
        auto again = tarnwick::json::parse_json_value(written);
        // The first written text is the baseline, not the input, so spacing and number spelling in
        // the input do not matter. Reading and writing once more must give the same bytes.
        if (!again || tarnwick::json::to_json_compact(*again) != written) std::abort();
        if (tarnwick::json::to_json_pretty(*again).empty()) std::abort();
    } else if (value.error().find(" at line ") == std::string::npos) {
        // A refusal has to say where it happened; the record reader's refusals below are not held
        // to this.
        std::abort();
    }

    auto record = tarnwick::json::parse_json_record<fuzz_records::Root>(input);
    if (record) {
        if (!strict_accepts) std::abort();
        const auto written = tarnwick::json::to_json_compact(*record);
        auto again = tarnwick::json::parse_json_record<fuzz_records::Root>(written);
        if (!again || tarnwick::json::to_json_compact(*again) != written) std::abort();
    }
    if (value) {
        // A valid tree need not fit Root, so either outcome is accepted and the call is made only
        // to run the conversion.
        auto from_tree = tarnwick::json::json_value_to_record<fuzz_records::Root>(*value);
        (void)from_tree;
    }
    return 0;
}
