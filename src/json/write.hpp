// Writing records and generic values as JSON text.
//   to_json_compact: no white space at all (command results, event payloads);
//   to_json_pretty:  two-space indent, one member per line, no final line feed (our files).
// A record is written with every field in declaration order, an empty optional as null (or not at
// all, for an `optional_omitted` field); a generic object with its keys in byte order. A view
// (json/record.hpp) writes the fields of its own kinds, nested records in the same view.
// Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/record.hpp"

namespace tarnwick::json {

class JsonWriter {
public:
    explicit JsonWriter(bool pretty) : pretty_(pretty) {}

    void null() {
        before_value();
        out_ += "null";
    }
    void boolean(bool value) {
        before_value();
        out_ += value ? "true" : "false";
    }
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void floating(double value);
    void single_floating(float value);
    void string(std::string_view text);
    void begin_object() { open('{'); }
    void key(std::string_view name);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void generic(const nlohmann::json& value);

    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent();
    void quoted(std::string_view text);

    bool pretty_;
    std::string out_;
    // One entry per open container: how many members or elements it has so far.
    std::vector<std::size_t> counts_;
    bool after_key_ = false;
};

template <class View = OwnView, class T>
void write_json(JsonWriter& writer, const T& value);

template <class View, class R, class M, class... Views>
void write_json_field(JsonWriter& writer, const R& record, const Field<R, M, Views...>& field) {
    const auto kind = field.template kind_in<View>();
    if (kind == FieldKind::ignored) return;
    const auto& member = record.*(field.member);
    if constexpr (is_optional<M>::value) {
        if (kind == FieldKind::optional_omitted && !member) return;
    }
    writer.key(field.key);
    write_json<View>(writer, member);
}

template <class View, class T>
void write_json(JsonWriter& writer, const T& value) {
    if constexpr (is_optional<T>::value) {
        if (value) write_json<View>(writer, *value);
        else writer.null();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        writer.generic(value);
    } else if constexpr (Record<T>) {
        static constexpr auto spec = record_spec<T>();
        writer.begin_object();
        std::apply([&](const auto&... field) { (write_json_field<View>(writer, value, field), ...); }, spec.fields);
        writer.end_object();
    } else if constexpr (Alternatives<T>) {
        std::visit([&](const auto& shape) { write_json<View>(writer, shape); }, value.value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.floating(value);
    } else if constexpr (std::is_same_v<T, float>) {
        writer.single_floating(value);
    } else if constexpr (std::is_unsigned_v<T>) {
        writer.unsigned_integer(value);
    } else if constexpr (std::is_signed_v<T>) {
        writer.signed_integer(value);
    } else if constexpr (is_vector<T>::value) {
        writer.begin_array();
        for (const auto& element : value) write_json<View>(writer, element);
        writer.end_array();
    } else if constexpr (is_text_map<T>::value) {
        writer.begin_object();
        for (const auto& [key, member] : value) {
            writer.key(key);
            write_json<View>(writer, member);
        }
        writer.end_object();
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be written as JSON");
    }
}

template <class View = OwnView, class T>
std::string to_json_compact(const T& value) {
    JsonWriter writer(false);
    write_json<View>(writer, value);
    return writer.take();
}

template <class View = OwnView, class T>
std::string to_json_pretty(const T& value) {
    JsonWriter writer(true);
    write_json<View>(writer, value);
    return writer.take();
}

}  // namespace tarnwick::json
