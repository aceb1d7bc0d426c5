/*
 * Appends JSON text to one string and works out commas, line breaks and indentation from a stack
 * of counts, one per open container. Scalars, keys and opening brackets all pass through
 * before_value(), which writes the separator and counts the new member. Inside an object the
 * caller must write a key before each value, and each open needs its matching close.
 */
#include "json/write.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "json/number_text.hpp"

namespace tarnwick::json {

void JsonWriter::before_value() {
    // The key has already been counted and separated, so its value follows the colon directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.empty()) return;
    // The old count decides the comma: in [1,2] the 1 sees 0 and gets none, the 2 sees 1 and gets
    // one.
    if (counts_.back()++ > 0) out_ += ',';
    newline_indent();
}

void JsonWriter::newline_indent() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(counts_.size() * 2, ' ');
}

void JsonWriter::open(char bracket) {
    // Must run before the push, so that the container counts as a member of its parent.
    before_value();
    out_ += bracket;
    counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
    const bool had_members = counts_.back() > 0;
    // Popped before the line break, so the closing bracket is indented like its parent's members;
    // an empty container stays on one line.
    counts_.pop_back();
    if (had_members) newline_indent();
    out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
    before_value();
    quoted(name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void JsonWriter::floating(double value) {
    before_value();
    out_ += float_json_text(value);
}

void JsonWriter::single_floating(float value) {
    before_value();
    out_ += float_json_text(value);
}

void JsonWriter::string(std::string_view text) {
    before_value();
    quoted(text);
}

void JsonWriter::quoted(std::string_view text) {
    // Text that is not valid UTF-8 (a path, say) is written with U+FFFD in its place, so the
    // output is always valid JSON.
    const std::string checked = is_valid_utf8(text) ? std::string() : lossy_utf8(text);
    // Empty means the text was valid and is used uncopied.
    const std::string_view body = checked.empty() ? text : std::string_view(checked);
    out_ += '"';
    // Unsigned, because bytes of 0x80 and above could otherwise be negative and pass for control
    // characters below.
    for (const unsigned char c : body) {
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (c < 0x20) out_ += fmt::format("\\u{:04x}", c);
                else out_ += static_cast<char>(c);
        }
    }
    out_ += '"';
}

void JsonWriter::generic(const nlohmann::json& value) {
    using V = nlohmann::json::value_t;
    switch (value.type()) {
        case V::null:
        case V::discarded: null(); break;
        case V::boolean: boolean(value.get<bool>()); break;
        // Kept apart from signed integers so that values above the int64 maximum survive.
        case V::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); break;
        case V::number_integer: signed_integer(value.get<std::int64_t>()); break;
        case V::number_float: floating(value.get<double>()); break;
        case V::string: string(value.get_ref<const std::string&>()); break;
        case V::array:
            begin_array();
            for (const auto& element : value) generic(element);
            end_array();
            break;
        case V::object:
            begin_object();
            for (const auto& [name, member] : value.items()) {
                key(name);
                generic(member);
            }
            end_object();
            break;
        case V::binary: null(); break;
    }
}

}  // namespace tarnwick::json
