// How a record tells the JSON reader and writer about its fields. A record is a plain struct
// with one function beside it, found by argument-dependent lookup:
//
//     struct ManifestLatest { std::string release; std::string snapshot; };
//     constexpr auto describe_json(const ManifestLatest*) {
//         using R = ManifestLatest;
//         return json::record<R>("ManifestLatest",
//                                json::required("release", &R::release),
//                                json::required("snapshot", &R::snapshot));
//     }
//
// The declaration order is the key order when written, the value order of the array form, and
// the order in which absent required keys are looked for. A field is
//   - required: the key must be present;
//   - optional: the member is a std::optional; an absent key or null leaves it empty;
//   - optional_positioned: optional as above, but the array form must still give its position
//     (only the optional fields after the last positioned one may be left off its end);
//   - optional_omitted: optional as above, and left out when written empty (instead of null);
//   - required_value: required, and null refused even where the member is a std::optional (for a
//     record whose other view may lack the key);
//   - with a default: an absent key keeps the value the struct's own initialiser gives.
//
// A view is another reader's or writer's way with the same document, named by a tag type declared
// beside the record (`OwnView` is the record's own): a field gives its kind in that view with
// `.in<View>(kind)` (`ignored`: the view reads the key as any unknown key, writes nothing for it
// and gives it no place in the array form), and the record its name in that view with
// `.named_in<View>("...")`. A view reads and writes nested records in the same view; a record
// that says nothing of a view is read and written there as in its own.
//
// Untagged alternatives are a struct holding `std::variant<...> value` with a
// `describe_json_alternatives(const T*)` function returning the type's name; the shapes are
// tried in the variant's order and the first that reads is taken.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace tarnwick::json {

enum class FieldKind { required, required_value, optional, optional_positioned, optional_omitted, defaulted, ignored };

constexpr bool is_required(FieldKind kind) { return kind == FieldKind::required || kind == FieldKind::required_value; }

// Whether the array form fails when it ends before this field.
constexpr bool needs_position(FieldKind kind) { return is_required(kind) || kind == FieldKind::optional_positioned; }

// The record's own view: what a read or write that names no view takes.
using OwnView = void;

template <class View>
struct KindInView {
    FieldKind kind;
};

template <class R, class M, class... Views>
struct Field {
    using Record = R;
    using Member = M;
    std::string_view key;
    M R::*member;
    FieldKind kind;
    std::tuple<KindInView<Views>...> other_views{};

    template <class View>
    constexpr FieldKind kind_in() const {
        if constexpr ((std::is_same_v<View, Views> || ...)) return std::get<KindInView<View>>(other_views).kind;
        else return kind;
    }

    template <class View>
    constexpr Field<R, M, Views..., View> in(FieldKind kind_there) const {
        static_assert(!(std::is_same_v<View, Views> || ...), "a field gives its kind in a view once");
        return {key, member, kind, std::tuple_cat(other_views, std::tuple<KindInView<View>>{{kind_there}})};
    }
};

template <class View>
struct NameInView {
    std::string_view name;
};

template <class R, class FieldList, class... Views>
struct RecordSpec {
    std::string_view name;
    FieldList fields;
    std::tuple<NameInView<Views>...> other_names{};

    template <class View>
    constexpr std::string_view name_in() const {
        if constexpr ((std::is_same_v<View, Views> || ...)) return std::get<NameInView<View>>(other_names).name;
        else return name;
    }

    template <class View>
    constexpr RecordSpec<R, FieldList, Views..., View> named_in(std::string_view name_there) const {
        static_assert(!(std::is_same_v<View, Views> || ...), "a record is named in a view once");
        return {name, fields, std::tuple_cat(other_names, std::tuple<NameInView<View>>{{name_there}})};
    }
};

template <class R, class... Fields>
constexpr RecordSpec<R, std::tuple<Fields...>> record(std::string_view name, Fields... fields) {
    return {name, std::tuple<Fields...>{fields...}};
}

// How many fields a view reads and writes: the length of its array form.
template <class View, class... Fields>
constexpr std::size_t fields_in_view(const std::tuple<Fields...>& fields) {
    return std::apply(
        [](const auto&... field) {
            return ((field.template kind_in<View>() != FieldKind::ignored ? 1u : 0u) + ... + 0u);
        },
        fields);
}

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, FieldKind::required};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
    static_assert(is_optional<M>::value, "an optional field's member must be a std::optional");
    return {key, member, FieldKind::optional};
}

template <class R, class M>
constexpr Field<R, M> optional_positioned(std::string_view key, M R::*member) {
    static_assert(is_optional<M>::value, "an optional field's member must be a std::optional");
    return {key, member, FieldKind::optional_positioned};
}

template <class R, class M>
constexpr Field<R, M> optional_omitted(std::string_view key, M R::*member) {
    static_assert(is_optional<M>::value, "an optional field's member must be a std::optional");
    return {key, member, FieldKind::optional_omitted};
}

template <class R, class M>
constexpr Field<R, M> required_value(std::string_view key, M R::*member) {
    return {key, member, FieldKind::required_value};
}

template <class R, class M>
constexpr Field<R, M> with_default(std::string_view key, M R::*member) {
    return {key, member, FieldKind::defaulted};
}

// A field that only other views take (with `.in<View>(kind)`): the record's own view skips its key.
template <class R, class M>
constexpr Field<R, M> ignored(std::string_view key, M R::*member) {
    return {key, member, FieldKind::ignored};
}

template <class R>
concept Record = requires { describe_json(static_cast<const R*>(nullptr)); };

template <class R>
concept Alternatives = requires(R r) {
    { describe_json_alternatives(static_cast<const R*>(nullptr)) } -> std::convertible_to<std::string_view>;
    r.value.index();
};

template <Record R>
constexpr auto record_spec() {
    return describe_json(static_cast<const R*>(nullptr));
}

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

// The text that names a type in "invalid type: ..., expected {}".
template <class T>
std::string expectation_text() {
    if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, double>) return "f64";
    else if constexpr (is_vector<T>::value) return "a sequence";
    else if constexpr (is_text_map<T>::value) return "a map";
    else if constexpr (is_optional<T>::value) return expectation_text<typename T::value_type>();
    else if constexpr (Record<T>) return "struct " + std::string(record_spec<T>().name);
    else return "any valid JSON value";
}

}  // namespace tarnwick::json
