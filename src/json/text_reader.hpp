// The single-pass pull reader under every record read from bytes. It knows JSON's syntax, the
// system's message texts and where the reader stood when it noticed a failure; the typed layer
// (json/read.hpp) drives it. The first failure is kept and every later step refuses to go on,
// so the first failure in document order is the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::json {

// A JSON number as read: an integer that fits 64 bits keeps its integer form, anything else is
// floating point (a negative zero is floating point too).
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// "integer `5`", "floating point `1.5`": how a number is described in type and value messages.
std::string describe_number(const Number& number);
// "null", "boolean `true`", "string \"x\"", "sequence", "map", or a number's description.
std::string describe_value(const nlohmann::json& value);
std::string describe_string(std::string_view text);
std::string invalid_type_text(std::string_view given, std::string_view expected);
std::string invalid_value_text(std::string_view given, std::string_view expected);

// Containers may nest one less than this deep; the next one is refused ("recursion limit
// exceeded"). Other readers of outside JSON keep to the same bound.
inline constexpr int kNestingLimit = 128;

class TextReader {
public:
    explicit TextReader(std::string_view input) : in_(input) {}

    // Skips white space and returns the next byte without taking it; none at the end.
    std::optional<unsigned char> peek_non_ws();
    void bump() { ++pos_; }

    // Records a failure (the first one wins) and returns false, so callers can `return fail(..)`.
    bool fail_here(std::string message) { return fail(std::move(message), pos_); }
    bool fail_at_peek(std::string message) { return fail(std::move(message), std::min(pos_ + 1, in_.size())); }
    bool failed() const { return error_.has_value(); }
    // The failure as "{message} at line {} column {}".
    std::string error_text() const;

    // Scalars, with the reader on the token's first byte (after peek_non_ws).
    bool read_string(std::string& out);  // the value must be a string
    bool read_number(Number& out);       // the value must start with '-' or a digit
    bool read_ident(std::string_view word);  // "null", "true" or "false", starting at its first byte

    // A value of the wrong type for `expected`: consumes a scalar to describe it, leaves a
    // container in place, and reports "invalid type" (or the syntax failure met on the way).
    bool invalid_type(std::string_view expected);

    // Containers. enter_* take the opening bracket after checking the depth limit.
    bool enter_container();
    void leave_container() { ++remaining_depth_; }
    // Whether another element follows; handles the separating comma. `first` is updated.
    bool next_element(bool& first, bool& more);
    // Whether another member follows; on true the reader stands on the key's opening quote.
    bool next_key(bool& first, bool& more);
    bool read_key(std::string& out) { return read_string(out); }
    bool object_colon();
    bool end_array();
    bool end_object();

    // Any well-formed value, discarded. No depth limit: it keeps its own stack.
    bool skip_value();
    // Any value, built as a generic value within the depth limit.
    bool read_generic(nlohmann::json& out);
    // Only white space may follow the document.
    bool finish();

private:
    bool fail(std::string message, std::size_t at);
    bool string_body(std::string* out);  // after the opening quote; out == nullptr skips
    bool escape(std::string* out);
    bool hex4(std::uint32_t& value);
    bool skip_number();

    std::string_view in_;
    std::size_t pos_ = 0;
    int remaining_depth_ = kNestingLimit;
    struct Error {
        std::string message;
        std::size_t at;
    };
    std::optional<Error> error_;
};

}  // namespace tarnwick::json
