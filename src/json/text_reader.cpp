/*
 * Walks a byte view once from front to back, turning JSON tokens into strings, numbers or generic
 * values and wording the message for whatever stops it. All reading steps share one cursor, pos_,
 * and most start with peek_non_ws, which moves it past white space and leaves the next byte to
 * choose the branch. Container loops call enter_container, then next_element or next_key before
 * each item, then leave_container and end_array or end_object. Failures go through fail, which
 * stores the message and a byte offset; error_text turns that offset into line and column only
 * when asked. The readers do not look at the stored error before going on, so a caller must stop
 * at the first false.
 */
#include "json/text_reader.hpp"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"
#include "json/number_text.hpp"

namespace tarnwick::json {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; hex4 tests for a negative result before shifting the
// digit in.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; escape sorts those out first. Each
// branch puts the length marker in the lead byte and six bits in each following byte: 0xE9 becomes
// 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Number text is always read with the "C" conventions, whatever the process locale says.
double parse_double(std::string_view text) {
    // Created on the first call and kept for the life of the process, so later numbers cost no
    // locale setup.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminating zero, which a view into the middle of the input does not have;
    // without the copy it could read on into the bytes that follow.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::unsigned_integer: return fmt::format("integer `{}`", number.u);
        case Number::Kind::signed_integer: return fmt::format("integer `{}`", number.i);
        // Leaves the switch for the return below, which therefore handles floating numbers alone.
        case Number::Kind::floating: break;
    }
    return fmt::format("floating point `{}`", float_display_text(number.f));
}

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string describe_value(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null: return "null";
        case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_unsigned:
            return describe_number({Number::Kind::unsigned_integer, value.get<std::uint64_t>(), 0, 0});
        case T::number_integer: {
            const auto i = value.get<std::int64_t>();
            // A signed value that is not negative is passed on in the unsigned form, matching the
            // kind read_number gives to the same digits.
            if (i >= 0) return describe_number({Number::Kind::unsigned_integer, static_cast<std::uint64_t>(i), 0, 0});
            return describe_number({Number::Kind::signed_integer, 0, i, 0});
        }
        case T::number_float: return describe_number({Number::Kind::floating, 0, 0, value.get<double>()});
        case T::string: return describe_string(value.get_ref<const std::string&>());
        case T::array: return "sequence";
        case T::object: return "map";
        default: return "map";
    }
}

std::string invalid_type_text(std::string_view given, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", given, expected);
}

std::string invalid_value_text(std::string_view given, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", given, expected);
}

// A later failure never replaces the stored one, so code that fails again while unwinding does not
// hide the original cause.
bool TextReader::fail(std::string message, std::size_t at) {
    if (!error_) error_ = Error{std::move(message), at};
    return false;
}

std::string TextReader::error_text() const {
    if (!error_) return {};
    // Offsets may lie at the very end of the input but the scan must not pass it, hence the clamp.
    const auto at = std::min(error_->at, in_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (in_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", error_->message, line, at - line_start);
}

std::optional<unsigned char> TextReader::peek_non_ws() {
    while (pos_ < in_.size()) {
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
        ++pos_;
    }
    return std::nullopt;
}

// Clears the target first, so one string can be reused for many keys. After a failure it may hold
// the part read so far.
bool TextReader::read_string(std::string& out) {
    bump();  // the opening quote
    out.clear();
    return string_body(&out);
}

// Alternates between copying a raw run and handling the byte that ended it: a quote finishes, a
// backslash goes to escape, anything else is a control character. With a null target the checks
// are the same and only the copying is dropped.
bool TextReader::string_body(std::string* out) {
    // A multi-byte sequence never spans an escape or the closing quote (both are ASCII), so each
    // raw run can be checked on its own. A bad sequence is reported once the string is closed:
    // an unterminated string or a control character later on is the failure seen first.
    bool valid = true;
    for (;;) {
        const std::size_t run = pos_;
        unsigned char high = 0;  // any byte of 0x80 or more: most runs are ASCII and need no check
        while (pos_ < in_.size()) {
            const unsigned char c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            // Collects the bits of the whole run, so one test of the top bit afterwards tells
            // whether any byte was outside ASCII.
            high |= c;
            ++pos_;
        }
        const auto raw = in_.substr(run, pos_ - run);
        if (valid && (high & 0x80) != 0 && !is_valid_utf8(raw)) valid = false;
        if (out) out->append(raw);
        if (pos_ == in_.size()) return fail_here("EOF while parsing a string");
        const unsigned char c = static_cast<unsigned char>(in_[pos_]);
        // The byte is taken before it is judged, so fail_here reports the column of that byte
        // itself.
        ++pos_;
        if (c == '"') {
            if (!valid) return fail_here("invalid unicode code point");
            return true;
        }
        if (c == '\\') {
            if (!escape(out)) return false;
            continue;
        }
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Reads exactly four hex digits, most significant first. If fewer than four bytes remain, the
// cursor jumps to the end so the failure is reported there, even when one of the remaining bytes
// is not a hex digit.
bool TextReader::hex4(std::uint32_t& value) {
    if (pos_ + 4 > in_.size()) {
        pos_ = in_.size();
        return fail_here("EOF while parsing a string");
    }
    value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hex_value(static_cast<unsigned char>(in_[pos_]));
        ++pos_;
        if (digit < 0) return fail_here("invalid escape");
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool TextReader::escape(std::string* out) {
    if (pos_ == in_.size()) return fail_here("EOF while parsing a string");
    const char c = in_[pos_++];
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail_here("invalid escape");
    }
    if (plain) {
        if (out) *out += plain;
        return true;
    }
    std::uint32_t first;
    if (!hex4(first)) return false;
    // A low surrogate has meaning only after a high one, so it cannot come first.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        if (out) append_utf8(*out, first);
        return true;
    }
    for (const char expected : {'\\', 'u'}) {
        if (pos_ == in_.size()) return fail_here("EOF while parsing a string");
        if (in_[pos_++] != expected) return fail_here("unexpected end of hex escape");
    }
    std::uint32_t second;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (out) append_utf8(*out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
}

// Checks the grammar by hand while adding up the integer digits, then picks the form: unsigned if
// it fits, signed if negative and it fits, otherwise a double parsed from the same stretch of
// text. Needs at least one byte at the cursor, as it looks at it without a bounds check.
bool TextReader::read_number(Number& out) {
    const std::size_t start = pos_;
    const bool negative = in_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == in_.size()) return fail_here("EOF while parsing a value");
    const unsigned char lead = static_cast<unsigned char>(in_[pos_++]);
    std::uint64_t significand = 0;
    bool integral = true;  // still an integer that fits 64 bits
    if (lead == '0') {
        // JSON allows no leading zeros, so 0 may be followed by a fraction or exponent but not by
        // another digit.
        if (pos_ < in_.size() && is_digit(static_cast<unsigned char>(in_[pos_]))) return fail_at_peek("invalid number");
    } else if (is_digit(lead)) {
        significand = lead - '0';
        while (pos_ < in_.size() && is_digit(static_cast<unsigned char>(in_[pos_]))) {
            const std::uint64_t digit = static_cast<unsigned char>(in_[pos_]) - '0';
            // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so
            // far, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound
            // to 1844674407370955160 and ends the integer form. The remaining digits are still
            // consumed, and the number becomes a double.
            if (integral && significand > (UINT64_MAX - digit) / 10) integral = false;
            if (integral) significand = significand * 10 + digit;
            ++pos_;
        }
    } else {
        return fail_here("invalid number");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
        // A fraction or exponent makes the number floating even when its value is whole: 1.0 and
        // 1e2 are not integers here.
        integral = false;
        ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < in_.size() && is_digit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
        // No digit was taken after the point, so 1. is refused, as is 1.e5.
        if (pos_ == digits) {
            if (pos_ == in_.size()) return fail_at_peek("EOF while parsing a value");
            return fail_at_peek("invalid number");
        }
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
        if (pos_ == in_.size()) return fail_here("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(in_[pos_++]))) return fail_here("invalid number");
        while (pos_ < in_.size() && is_digit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    }
    if (integral && !negative) {
        out = {Number::Kind::unsigned_integer, significand, 0, 0};
        return true;
    }
    // Zero is excluded because an integer cannot hold the sign of -0. The bound is 2^63, one more
    // than INT64_MAX, so that INT64_MIN still fits; -9223372036854775809 goes on to become a
    // double.
    if (integral && significand != 0 && significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        // Negates in unsigned arithmetic, where wrapping is defined: 2^63 maps to itself and
        // converts to INT64_MIN, which negating as a signed value could not produce without
        // overflow.
        out = {Number::Kind::signed_integer, 0, static_cast<std::int64_t>(0 - significand), 0};
        return true;
    }
    const double value = parse_double(in_.substr(start, pos_ - start));
    // A literal such as 1e400 overflows to infinity, which JSON cannot express. A tiny one such as
    // 1e-400 merely loses its value and is accepted.
    if (std::isinf(value)) return fail_here("number out of range");
    out = {Number::Kind::floating, 0, 0, value};
    return true;
}

// The first byte is stepped over unchecked because the caller chose the word by it. What follows
// the word is left to the next step: after nullx the x is still unread.
bool TextReader::read_ident(std::string_view word) {
    ++pos_;
    for (const char expected : word.substr(1)) {
        if (pos_ == in_.size()) return fail_here("EOF while parsing a value");
        if (in_[pos_++] != expected) return fail_here("expected ident");
    }
    return true;
}

// Never returns true. A malformed scalar reports its own syntax failure in place of the type
// mismatch, since that is met first.
bool TextReader::invalid_type(std::string_view expected) {
    const auto c = peek_non_ws();
    std::string given;
    if (!c) return fail_at_peek("expected value");
    switch (*c) {
        case 'n':
            if (!read_ident("null")) return false;
            given = "null";
            break;
        case 't':
            if (!read_ident("true")) return false;
            given = "boolean `true`";
            break;
        case 'f':
            if (!read_ident("false")) return false;
            given = "boolean `false`";
            break;
        case '"': {
            std::string text;
            if (!read_string(text)) return false;
            given = describe_string(text);
            break;
        }
        case '[': given = "sequence"; break;
        case '{': given = "map"; break;
        default: {
            if (*c != '-' && !is_digit(*c)) return fail_at_peek("expected value");
            Number number;
            if (!read_number(number)) return false;
            given = describe_number(number);
        }
    }
    // The cursor is past a scalar by now but still before a container's bracket, so the recorded
    // offset differs between the two.
    return fail_here(invalid_type_text(given, expected));
}

bool TextReader::enter_container() {
    // The counter starts at 128 and is lowered before the test, so 127 nested containers open and
    // the 128th is refused. Each success must be paired with leave_container, or siblings would
    // use up the depth.
    if (--remaining_depth_ == 0) return fail_at_peek("recursion limit exceeded");
    bump();
    return true;
}

// Set first to true before the loop and pass the same variable each time. The closing bracket is
// only seen, not taken; the caller consumes it.
bool TextReader::next_element(bool& first, bool& more) {
    const auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing a list");
    if (*c == ']') {
        more = false;
        return true;
    }
    // No comma is expected before the first element. The byte is not examined further, so for [,1]
    // it is the value reader that refuses the comma.
    if (first) {
        first = false;
        more = true;
        return true;
    }
    if (*c != ',') return fail_at_peek("expected `,` or `]`");
    bump();
    const auto d = peek_non_ws();
    if (!d) return fail_at_peek("EOF while parsing a value");
    // Checked here because the next call would otherwise see the bracket and accept [1,] as
    // finished.
    if (*d == ']') return fail_at_peek("trailing comma");
    more = true;
    return true;
}

// Follows the same protocol as next_element, and also insists on a quote, so read_key can take the
// opening byte without looking at it.
bool TextReader::next_key(bool& first, bool& more) {
    auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing an object");
    if (*c == '}') {
        more = false;
        return true;
    }
    if (first) {
        first = false;
    } else {
        if (*c != ',') return fail_at_peek("expected `,` or `}`");
        bump();
        c = peek_non_ws();
        if (!c) return fail_at_peek("EOF while parsing a value");
        if (*c == '}') return fail_at_peek("trailing comma");
    }
    if (*c != '"') return fail_at_peek("key must be a string");
    more = true;
    return true;
}

bool TextReader::object_colon() {
    const auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing an object");
    if (*c != ':') return fail_at_peek("expected `:`");
    bump();
    return true;
}

// Also serves a caller that stops before the array does: elements still waiting show up as a
// comma, and are reported as trailing characters unless the comma is directly followed by the
// bracket.
bool TextReader::end_array() {
    const auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing a list");
    if (*c == ']') {
        bump();
        return true;
    }
    if (*c == ',') {
        bump();
        const auto d = peek_non_ws();
        if (d && *d == ']') return fail_at_peek("trailing comma");
    }
    return fail_at_peek("trailing characters");
}

bool TextReader::end_object() {
    const auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing an object");
    if (*c == '}') {
        bump();
        return true;
    }
    // Unlike end_array, this does not look past the comma: any comma here is reported as a
    // trailing one.
    if (*c == ',') return fail_at_peek("trailing comma");
    return fail_at_peek("trailing characters");
}

// Reads one value per turn of the outer loop and uses the inner loop to move to the next. In
// {"a":[1]} the brace is pushed, the inner loop consumes the key and colon, the bracket is pushed,
// 1 is read, and then the inner loop pops both containers and returns on the empty stack.
bool TextReader::skip_value() {
    // Each open container on the stack with whether its first element is still to come.
    struct Frame {
        // The opening byte, '[' or '{', which decides between next_element and next_key.
        char kind;
        bool first;
    };
    std::vector<Frame> stack;
    for (;;) {
        const auto c = peek_non_ws();
        if (!c) return fail_at_peek("EOF while parsing a value");
        switch (*c) {
            case 'n':
                if (!read_ident("null")) return false;
                break;
            case 't':
                if (!read_ident("true")) return false;
                break;
            case 'f':
                if (!read_ident("false")) return false;
                break;
            case '"':
                bump();
                // Skipped text is still checked for bad escapes, control characters and invalid
                // UTF-8.
                if (!string_body(nullptr)) return false;
                break;
            case '[':
            case '{':
                bump();
                // The new frame has no element yet; the inner loop below runs at once and closes
                // it if it is empty.
                stack.push_back({static_cast<char>(*c), true});
                break;
            default: {
                if (*c != '-' && !is_digit(*c)) return fail_at_peek("expected value");
                Number ignored;
                // The result is dropped, but an out-of-range number fails even inside a skipped
                // value.
                if (!read_number(ignored)) return false;
            }
        }
        // Close every container that ends here, then stand on the next value to read.
        for (;;) {
            // Nothing is open, so the value just read was the one asked for. A lone scalar returns
            // here on its first pass.
            if (stack.empty()) return true;
            auto& frame = stack.back();
            bool more = false;
            if (frame.kind == '[') {
                if (!next_element(frame.first, more)) return false;
            } else {
                if (!next_key(frame.first, more)) return false;
                if (more) {
                    bump();
                    if (!string_body(nullptr) || !object_colon()) return false;
                }
            }
            if (more) break;
            bump();  // the closing bracket
            stack.pop_back();
        }
    }
}

// Recurses once per nested container, with enter_container bounding the depth. The target may
// already be changed when this returns false, so it is of use only after success.
bool TextReader::read_generic(nlohmann::json& out) {
    const auto c = peek_non_ws();
    if (!c) return fail_at_peek("EOF while parsing a value");
    switch (*c) {
        case 'n': out = nullptr; return read_ident("null");
        case 't': out = true; return read_ident("true");
        case 'f': out = false; return read_ident("false");
        case '"': {
            std::string text;
            if (!read_string(text)) return false;
            out = std::move(text);
            return true;
        }
        case '[': {
            if (!enter_container()) return false;
            out = nlohmann::json::array();
            bool first = true, more = false;
            for (;;) {
                if (!next_element(first, more)) return false;
                if (!more) break;
                nlohmann::json element;
                if (!read_generic(element)) return false;
                // Added only once fully read, so a failed element never enters the array.
                out.push_back(std::move(element));
            }
            leave_container();
            // next_element stopped on the closing bracket, so this just takes it.
            return end_array();
        }
        case '{': {
            if (!enter_container()) return false;
            out = nlohmann::json::object();
            bool first = true, more = false;
            std::string key;
            for (;;) {
                if (!next_key(first, more)) return false;
                if (!more) break;
                if (!read_key(key) || !object_colon()) return false;
                nlohmann::json member;
                if (!read_generic(member)) return false;
                // A repeated key overwrites the earlier member: {"a":1,"a":2} ends with 2.
                out[key] = std::move(member);
            }
            leave_container();
            return end_object();
        }
        default: {
            if (*c != '-' && !is_digit(*c)) return fail_at_peek("expected value");
            Number number;
            if (!read_number(number)) return false;
            // Each kind is assigned from its own member so that the generic value keeps the
            // distinction between unsigned, signed and floating, on which describe_value depends.
            switch (number.kind) {
                case Number::Kind::unsigned_integer: out = number.u; break;
                case Number::Kind::signed_integer: out = number.i; break;
                case Number::Kind::floating: out = number.f; break;
            }
            return true;
        }
    }
}

// Call after the top-level value has been read; the value readers stop right behind it and do not
// notice what follows, such as the second number in 1 2.
bool TextReader::finish() {
    if (peek_non_ws()) return fail_at_peek("trailing characters");
    return true;
}

}  // namespace tarnwick::json
