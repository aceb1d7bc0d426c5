// Reading JSON into records and generic values, with the system's rules and message texts.
//
//   parse_json_record<T>(bytes)      one document read straight from bytes into T; a failure
//                                    reads "{message} at line {} column {}"
//   parse_json_record<T, View>(bytes)  the same in a view of T's records (json/record.hpp)
//   parse_json_value(bytes)          one document as a generic value (keys in byte order)
//   json_value_to_record<T>(value)   T from an already parsed value; messages carry no position
//   decode_response_body<T>(body)    a service's answer: any failure is only
//                                    "error decoding response body"
//
// T is a record (json/record.hpp), a list, a text map, an optional, a scalar or a generic value.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"

namespace tarnwick::json {

inline constexpr std::string_view kErrorDecodingResponseBody = "error decoding response body";

namespace detail {

// Declared ahead because these two and the record readers below call one another. The view is
// handed down unchanged to every nested value, so one choice at the top governs the whole
// document. Both return false on failure, with the message left in the reader or in `error`.
template <class View, class T>
bool read_text(TextReader& reader, T& out);
template <class View, class T>
bool read_tree(const nlohmann::json& value, T& out, std::string& error);

// The count is of the fields the view takes, not of all declared ones; a record with one such
// field reads "with 1 element".
inline std::string length_expectation(std::string_view record_name, std::size_t fields) {
    return fmt::format("struct {} with {} element{}", record_name, fields, fields == 1 ? "" : "s");
}

// Calls f(field, index) for each field of a record, in declaration order.
template <class Tuple, class F>
constexpr void for_each_field(const Tuple& fields, F&& f) {
    std::apply(
        [&](const auto&... field) {
            // The index counts every declared field, also those a view ignores, so it can address
            // a `seen` array sized by the full field count. The fold cannot stop early, which is
            // why callers keep flags that turn the remaining calls into no-ops.
            std::size_t index = 0;
            (f(field, index++), ...);
        },
        fields);
}

// The first required field, in declaration order, that was not given.
template <class View, class Tuple>
std::string_view first_missing_field(const Tuple& fields, const bool* seen) {
    // Empty means that nothing is missing. As the walk goes on after a find, the emptiness test is
    // what keeps the first name from being replaced by a later one.
    std::string_view missing;
    for_each_field(fields, [&](const auto& field, std::size_t index) {
        if (missing.empty() && !seen[index] && is_required(field.template kind_in<View>())) missing = field.key;
    });
    return missing;
}

// Reads a field's value into its member; a required_value field refuses null also into an optional.
template <class View, class Field, class R>
bool read_field_text(TextReader& reader, const Field& field, R& out) {
    // Reading into the optional's inner type goes round the branch of read_text that turns null
    // into an empty optional. So a null `name` of PackManifest fails in the records' own view,
    // while in ListingView, where the field is plainly optional, it reads as absent.
    auto& member = out.*(field.member);
    using M = std::remove_reference_t<decltype(member)>;
    if constexpr (is_optional<M>::value) {
        if (field.template kind_in<View>() == FieldKind::required_value) {
            typename M::value_type value{};
            if (!read_text<View>(reader, value)) return false;
            member = std::move(value);
            return true;
        }
    }
    return read_text<View>(reader, member);
}

template <class View, class Field, class R>
bool read_field_tree(const nlohmann::json& value, const Field& field, R& out, std::string& error) {
    // The same null rule as in read_field_text: a required_value field hands null to the inner
    // type's reader instead of emptying the optional.
    auto& member = out.*(field.member);
    using M = std::remove_reference_t<decltype(member)>;
    if constexpr (is_optional<M>::value) {
        if (field.template kind_in<View>() == FieldKind::required_value) {
            typename M::value_type inner{};
            if (!read_tree<View>(value, inner, error)) return false;
            member = std::move(inner);
            return true;
        }
    }
    return read_tree<View>(value, member, error);
}

// ---- numbers -------------------------------------------------------------------------------

// Checks a number read for an integer or floating field; on failure gives the message.
template <class T>
bool number_into(const Number& number, T& out, std::string& message) {
    // A fractional number for an integer field is a wrong type, even when whole, such as 1.0; an
    // integer out of range is a wrong value. The two get different messages.
    const auto expected = expectation_text<T>();
    // A floating field takes integers too; large ones may be rounded, as 9007199254740993 becomes
    // 9007199254740992.
    if constexpr (std::is_same_v<T, double>) {
        switch (number.kind) {
            case Number::Kind::unsigned_integer: out = static_cast<double>(number.u); break;
            case Number::Kind::signed_integer: out = static_cast<double>(number.i); break;
            case Number::Kind::floating: out = number.f; break;
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (number.kind == Number::Kind::floating) {
            message = invalid_type_text(describe_number(number), expected);
            return false;
        }
        if (number.kind == Number::Kind::unsigned_integer) {
            // Compared as unsigned before the cast, since the cast would turn a larger number into
            // a negative one: 9223372036854775807 passes, 9223372036854775808 is refused.
            if (number.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                message = invalid_value_text(describe_number(number), expected);
                return false;
            }
            out = static_cast<std::int64_t>(number.u);
            return true;
        }
        out = number.i;
        return true;
    } else {
        if (number.kind == Number::Kind::floating) {
            message = invalid_type_text(describe_number(number), expected);
            return false;
        }
        // The signed kind is refused whatever it holds, so non-negative integers must arrive as
        // unsigned; tree_number sees to that for parsed values. For a 32-bit field 4294967295
        // passes and 4294967296 is refused.
        if (number.kind == Number::Kind::signed_integer || number.u > std::numeric_limits<T>::max()) {
            message = invalid_value_text(describe_number(number), expected);
            return false;
        }
        out = static_cast<T>(number.u);
        return true;
    }
}

// Exactly the types number_into can fill. Another number type, such as a 16-bit integer, ends at
// the static_assert of the readers; adding one here means checking its range rules there as well.
template <class T>
constexpr bool is_number_type = std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t> ||
                                std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

// ---- records from text -------------------------------------------------------------------

template <class View, class R>
bool read_record_text(TextReader& reader, R& out) {
    static constexpr auto spec = record_spec<R>();
    // `count` sizes the array indexed by declaration position, while `count_in_view` leaves out
    // ignored fields and serves the length message. The two must not be swapped.
    constexpr std::size_t count = std::tuple_size_v<decltype(spec.fields)>;
    constexpr std::size_t count_in_view = fields_in_view<View>(spec.fields);
    const auto c = reader.peek_non_ws();
    if (!c) return reader.fail_at_peek("EOF while parsing a value");
    if (*c == '{') {
        if (!reader.enter_container()) return false;
        // At least one element, because C++ has no zero-length arrays and a record may have no
        // fields.
        bool seen[count > 0 ? count : 1] = {};
        bool first = true, more = false;
        std::string key;
        for (;;) {
            if (!reader.next_key(first, more)) return false;
            if (!more) break;
            if (!reader.read_key(key)) return false;
            bool known = false, ok = true;
            // A field the view ignores counts as unknown: its value is skipped whatever its type,
            // and its key may repeat. For a field the view reads, a second occurrence fails before
            // its colon and value are read.
            for_each_field(spec.fields, [&](const auto& field, std::size_t index) {
                if (known || field.key != key || field.template kind_in<View>() == FieldKind::ignored) return;
                known = true;
                if (seen[index]) {
                    ok = reader.fail_here(fmt::format("duplicate field `{}`", key));
                    return;
                }
                seen[index] = true;
                ok = reader.object_colon() && read_field_text<View>(reader, field, out);
            });
            if (!ok) return false;
            if (!known && !(reader.object_colon() && reader.skip_value())) return false;
        }
        reader.leave_container();
        // Found here but reported after end_object, so a failure at the object's end takes
        // precedence over a missing field. Fields that are absent without being required keep the
        // value `out` came with.
        const auto missing = first_missing_field<View>(spec.fields, seen);
        if (!reader.end_object()) return false;
        if (!missing.empty()) return reader.fail_here(fmt::format("missing field `{}`", missing));
        return true;
    }
    if (*c == '[') {
        if (!reader.enter_container()) return false;
        // `more` starts true so that the first field in the view asks for an element. Once the
        // array has ended it stays false, and next_element is not called again.
        bool first = true, more = true, ok = true, short_array = false;
        std::size_t given = 0;
        // Elements go to fields in declaration order, and an ignored field uses up no position.
        // For PackSidecar in ProjectView the first element is therefore `slug` and the second
        // `version_id`. Reordering a record's fields changes what its array form means.
        for_each_field(spec.fields, [&](const auto& field, std::size_t) {
            const auto kind = field.template kind_in<View>();
            if (!ok || kind == FieldKind::ignored) return;
            if (more) ok = reader.next_element(first, more);
            if (!ok) return;
            if (more) {
                ok = read_field_text<View>(reader, field, out);
                ++given;
            } else if (needs_position(kind)) {
                short_array = true;
            }
        });
        if (!ok) return false;
        reader.leave_container();
        if (!reader.end_array()) return false;
        // Reported after the array has been closed, so `given` is the number of elements read.
        // Surplus elements were not read by the loop and are left for end_array to meet.
        if (short_array) {
            return reader.fail_here(fmt::format("invalid length {}, expected {}", given,
                                                length_expectation(spec.template name_in<View>(), count_in_view)));
        }
        return true;
    }
    return reader.invalid_type("struct " + std::string(spec.template name_in<View>()));
}

template <class View, std::size_t I, class A>
bool try_shape(const nlohmann::json& value, A& out) {
    // Each attempt fills a fresh shape and `out` changes only on success, so a shape that fails
    // halfway leaves nothing behind for the next one. Its message is dropped.
    std::variant_alternative_t<I, decltype(out.value)> shape{};
    std::string ignored;
    if (!read_tree<View>(value, shape, ignored)) return false;
    out.value = std::move(shape);
    return true;
}

// The shapes are tried in order on the buffered value; the first that reads is taken.
template <class View, class A, std::size_t... I>
bool read_alternatives_tree(const nlohmann::json& value, A& out, std::index_sequence<I...>) {
    // The fold stops at the first success, so a permissive shape listed early hides the later
    // ones.
    return (try_shape<View, I>(value, out) || ...);
}

template <class View, class T>
bool read_text(TextReader& reader, T& out) {
    if constexpr (is_optional<T>::value) {
        // One character decides: anything starting with "n" must be the word null. At the end of
        // input the inner reader is left to fail. An optional generic value, such as PackFile's
        // `hashes`, becomes empty on null rather than holding a JSON null.
        const auto c = reader.peek_non_ws();
        if (c && *c == 'n') {
            out.reset();
            return reader.read_ident("null");
        }
        typename T::value_type value{};
        if (!read_text<View>(reader, value)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return reader.read_generic(out);
    } else if constexpr (Record<T>) {
        return read_record_text<View>(reader, out);
    } else if constexpr (Alternatives<T>) {
        // Several shapes may have to try the same value, so it is read from the text once and the
        // attempts run on the parsed copy. A mismatch is reported at the position after the whole
        // value, without saying which shape came closest.
        nlohmann::json buffered;
        if (!reader.read_generic(buffered)) return false;
        constexpr auto shapes = std::variant_size_v<decltype(out.value)>;
        if (read_alternatives_tree<View>(buffered, out, std::make_index_sequence<shapes>{})) return true;
        return reader.fail_here(fmt::format("data did not match any variant of untagged enum {}",
                                            describe_json_alternatives(static_cast<const T*>(nullptr))));
    } else {
        const auto c = reader.peek_non_ws();
        if (!c) return reader.fail_at_peek("EOF while parsing a value");
        if constexpr (std::is_same_v<T, std::string>) {
            if (*c != '"') return reader.invalid_type(expectation_text<T>());
            return reader.read_string(out);
        } else if constexpr (std::is_same_v<T, bool>) {
            // The member is set before the rest of the word is checked; the comma passes on
            // read_ident's result, so a misspelt word still fails the read.
            if (*c == 't') return out = true, reader.read_ident("true");
            if (*c == 'f') return out = false, reader.read_ident("false");
            return reader.invalid_type(expectation_text<T>());
        } else if constexpr (is_number_type<T>) {
            // A JSON number starts with a minus sign or a digit; a leading plus or point is
            // answered as a wrong type.
            if (*c != '-' && !(*c >= '0' && *c <= '9')) return reader.invalid_type(expectation_text<T>());
            Number number;
            if (!reader.read_number(number)) return false;
            std::string message;
            if (!number_into(number, out, message)) return reader.fail_here(std::move(message));
            return true;
        } else if constexpr (is_vector<T>::value) {
            if (*c != '[') return reader.invalid_type(expectation_text<T>());
            if (!reader.enter_container()) return false;
            // Built aside and moved in after the closing bracket: a failing list leaves `out` as
            // it was, and a good one replaces earlier contents instead of adding to them.
            T list;
            bool first = true, more = false;
            for (;;) {
                if (!reader.next_element(first, more)) return false;
                if (!more) break;
                typename T::value_type element{};
                if (!read_text<View>(reader, element)) return false;
                list.push_back(std::move(element));
            }
            reader.leave_container();
            if (!reader.end_array()) return false;
            out = std::move(list);
            return true;
        } else if constexpr (is_text_map<T>::value) {
            if (*c != '{') return reader.invalid_type(expectation_text<T>());
            if (!reader.enter_container()) return false;
            // Also built aside. Unlike a record, a map does not treat a repeated key as an error.
            T map;
            bool first = true, more = false;
            std::string key;
            for (;;) {
                if (!reader.next_key(first, more)) return false;
                if (!more) break;
                if (!reader.read_key(key) || !reader.object_colon()) return false;
                typename T::mapped_type value{};
                if (!read_text<View>(reader, value)) return false;
                // Keys mostly come in order (an asset index's thousands do): placed at the end
                // without a search then; a repeated key still keeps the later value.
                map.insert_or_assign(map.end(), key, std::move(value));
            }
            reader.leave_container();
            if (!reader.end_object()) return false;
            out = std::move(map);
            return true;
        } else {
            // The condition depends on T, so it fires only when the template is instantiated for
            // an unsupported type.
            static_assert(sizeof(T) == 0, "this type cannot be read from JSON");
        }
    }
}

// ---- records from an already parsed value ----------------------------------------------------

inline bool tree_type_error(const nlohmann::json& value, std::string_view expected, std::string& error) {
    // Returning false lets a caller set the message and fail in a single return statement.
    error = invalid_type_text(describe_value(value), expected);
    return false;
}

inline bool tree_number(const nlohmann::json& value, Number& number) {
    using V = nlohmann::json::value_t;
    // False means that the value is no number at all; the caller then words the type error.
    switch (value.type()) {
        case V::number_unsigned:
            number = {Number::Kind::unsigned_integer, value.get<std::uint64_t>(), 0, 0};
            return true;
        case V::number_integer: {
            const auto i = value.get<std::int64_t>();
            // The library stores an integer built from a signed C++ value as signed even when it
            // is not negative. Such a 5 is passed on as unsigned; otherwise number_into would
            // refuse it for an unsigned field.
            if (i >= 0) number = {Number::Kind::unsigned_integer, static_cast<std::uint64_t>(i), 0, 0};
            else number = {Number::Kind::signed_integer, 0, i, 0};
            return true;
        }
        case V::number_float: number = {Number::Kind::floating, 0, 0, value.get<double>()}; return true;
        default: return false;
    }
}

template <class View, class R>
bool read_record_tree(const nlohmann::json& value, R& out, std::string& error) {
    static constexpr auto spec = record_spec<R>();
    constexpr std::size_t count = std::tuple_size_v<decltype(spec.fields)>;
    constexpr std::size_t count_in_view = fields_in_view<View>(spec.fields);
    if (value.is_object()) {
        // Members are visited in the value's own key order (byte order); the first failing one wins.
        bool seen[count > 0 ? count : 1] = {};
        for (const auto& [key, member] : value.items()) {
            bool ok = true, known = false;
            // No duplicate check is needed as in the text reader, since a parsed object holds each
            // key once. A key that no field of the view claims leaves `ok` true and is passed
            // over.
            for_each_field(spec.fields, [&](const auto& field, std::size_t index) {
                if (known || field.key != key || field.template kind_in<View>() == FieldKind::ignored) return;
                known = seen[index] = true;
                ok = read_field_tree<View>(member, field, out, error);
            });
            if (!ok) return false;
        }
        // Checked after all members have been read, so a member of the wrong type is reported
        // before a missing one.
        const auto missing = first_missing_field<View>(spec.fields, seen);
        if (!missing.empty()) {
            error = fmt::format("missing field `{}`", missing);
            return false;
        }
        return true;
    }
    if (value.is_array()) {
        const std::size_t given = value.size();
        bool ok = true, short_array = false;
        std::size_t position = 0;
        for_each_field(spec.fields, [&](const auto& field, std::size_t) {
            const auto kind = field.template kind_in<View>();
            if (!ok || kind == FieldKind::ignored) return;
            // Advances only for fields in the view, so ignored ones use up no element, as in the
            // text form.
            const auto index = position++;
            // The bounds test must come first, because indexing a constant JSON array past its end
            // is undefined.
            if (index < given) ok = read_field_tree<View>(value[index], field, out, error);
            else if (needs_position(kind)) short_array = true;
        });
        if (!ok) return false;
        // A bad element has already failed above, so the length messages concern arrays whose
        // elements all read well.
        if (short_array) {
            error = fmt::format("invalid length {}, expected {}", given,
                                length_expectation(spec.template name_in<View>(), count_in_view));
            return false;
        }
        // With one field in the view, as in PackEnv, an array of two fails with "invalid length
        // 2", after its first element has been read.
        if (given > count_in_view) {
            error = fmt::format("invalid length {}, expected fewer elements in array", given);
            return false;
        }
        return true;
    }
    return tree_type_error(value, "struct " + std::string(spec.template name_in<View>()), error);
}

template <class View, class T>
bool read_tree(const nlohmann::json& value, T& out, std::string& error) {
    if constexpr (is_optional<T>::value) {
        // Null is settled here, so the inner type does not see it, except for required_value
        // fields, which come in past this branch.
        if (value.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type inner{};
        if (!read_tree<View>(value, inner, error)) return false;
        out = std::move(inner);
        return true;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        out = value;
        return true;
    } else if constexpr (Record<T>) {
        return read_record_tree<View>(value, out, error);
    } else if constexpr (Alternatives<T>) {
        // The value is already parsed, so the shapes can try it directly, without the buffering
        // that read_text needs.
        constexpr auto shapes = std::variant_size_v<decltype(out.value)>;
        if (read_alternatives_tree<View>(value, out, std::make_index_sequence<shapes>{})) return true;
        error = fmt::format("data did not match any variant of untagged enum {}",
                            describe_json_alternatives(static_cast<const T*>(nullptr)));
        return false;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return tree_type_error(value, expectation_text<T>(), error);
        // The type test above has to come first: get_ref throws on a mismatch, while these readers
        // report failure by returning false.
        out = value.get_ref<const std::string&>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return tree_type_error(value, expectation_text<T>(), error);
        out = value.get<bool>();
        return true;
    } else if constexpr (is_number_type<T>) {
        Number number;
        if (!tree_number(value, number)) return tree_type_error(value, expectation_text<T>(), error);
        return number_into(number, out, error);
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) return tree_type_error(value, expectation_text<T>(), error);
        // Collected aside, as in read_text, so a failing element leaves `out` untouched.
        T list;
        list.reserve(value.size());
        for (const auto& element : value) {
            typename T::value_type item{};
            if (!read_tree<View>(element, item, error)) return false;
            list.push_back(std::move(item));
        }
        out = std::move(list);
        return true;
    } else if constexpr (is_text_map<T>::value) {
        if (!value.is_object()) return tree_type_error(value, expectation_text<T>(), error);
        T map;
        for (const auto& [key, member] : value.items()) {
            typename T::mapped_type item{};
            if (!read_tree<View>(member, item, error)) return false;
            // Object members come in key order, so the end is the likely place. The position is a
            // mere hint; a wrong one costs time but not correctness.
            map.insert_or_assign(map.end(), key, std::move(item));
        }
        out = std::move(map);
        return true;
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be read from JSON");
    }
}

}  // namespace detail

template <class T, class View = OwnView>
Result<T> parse_json_record(std::string_view input) {
    TextReader reader(input);
    // Value-initialised, so absent fields that are not required keep their declared defaults, such
    // as 0 for `fileSize`. finish runs only after a successful read, and a partly filled `out` is
    // dropped on failure.
    T out{};
    if (detail::read_text<View>(reader, out) && reader.finish()) return out;
    return fail(reader.error_text());
}

Result<nlohmann::json> parse_json_value(std::string_view input);

template <class T, class View = OwnView>
Result<T> json_value_to_record(const nlohmann::json& value) {
    // There is no counterpart to finish, as a parsed value has no text after it. The caller gets
    // either the full record or the first failure's message.
    T out{};
    std::string error;
    if (detail::read_tree<View>(value, out, error)) return out;
    return fail(std::move(error));
}

template <class T>
Result<T> decode_response_body(std::string_view body) {
    // Reads in the record's own view. The detailed message with its position is replaced, so
    // callers cannot tell malformed JSON from a missing field.
    auto parsed = parse_json_record<T>(body);
    if (!parsed) return fail(std::string(kErrorDecodingResponseBody));
    return parsed;
}

}  // namespace tarnwick::json
