#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/error_text.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::json {

// Per-member choices of a record table. A std::optional member is optional (missing and null read
// as absent); any other member is required unless kDefaulted.
enum MemberFlag : unsigned {
    kDefaulted = 1u << 0,      // missing: keeps the value of a default-constructed record
    kLeftOut = 1u << 1,        // an absent optional member is not written (otherwise: null)
    kOnlyWhenTrue = 1u << 2,   // a bool written, as true, only when true
    kCompactNumber = 1u << 3,  // an f64 written by write_json_f64
    kElementNeeded = 1u << 4,  // an optional member whose element the array form must hold
};

struct ReadContext {
    Program program = Program::Host;
    // Reading text that was held back for an untagged choice; tagged records then also take integer tags.
    bool held = false;
};

// A reading error and the value it is about (for the position of errors in text).
struct Failure {
    std::string text;
    const Value* at = nullptr;
};
using Status = std::expected<void, Failure>;

inline std::unexpected<Failure> refuse(std::string text, const Value& at) { return std::unexpected(Failure{std::move(text), &at}); }

template <class C, class M>
struct MemberSpec {
    using Reader = Status (*)(const Value&, M&, const ReadContext&);

    std::string_view name;
    M C::*pointer;
    unsigned flags = 0;
    // A reader of this member's own (a loose reading); it also sees null.
    Reader reader = nullptr;

    constexpr MemberSpec read_with(Reader custom) const {
        MemberSpec copy = *this;
        copy.reader = custom;
        return copy;
    }
};

template <class C, class M>
constexpr MemberSpec<C, M> member(std::string_view name, M C::*pointer, unsigned flags = 0) {
    return {name, pointer, flags};
}

// Specialise these to declare a type's JSON form (see json.hpp for an example).
// Record<T>: static constexpr std::string_view name; static constexpr auto members = std::tuple{member(...), ...};
template <class T>
struct Record;
// Enum<std::variant<A, B, ...>>: name, tag (member name), tags (one per alternative, each alternative a Record),
// optional `static constexpr bool integer_tags = true` (a variant's position is taken as its tag in held text)
// or `integer_tags_always = true` (taken as its tag wherever the enum is read).
template <class T>
struct Enum;
// Untagged<std::variant<A, B, ...>>: name; the alternatives are tried in order.
template <class T>
struct Untagged;
// Names<E> for an enum type E: static constexpr std::array<std::pair<E, std::string_view>, N> names.
template <class T>
struct Names;

template <class T>
concept IsRecord = requires { Record<T>::members; };
template <class T>
concept IsEnum = requires { Enum<T>::tag; };
template <class T>
concept IsUntagged = requires { Untagged<T>::name; };
template <class T>
concept IsNames = requires { Names<T>::names; };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr std::string_view integer_word() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T>
constexpr std::size_t member_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::members)>>;
}

template <class T>
constexpr std::string_view record_name() {
    return Record<T>::name;
}

// What a record is called in errors: a plain record, or a variant of enum `enum_name`.
struct Expect {
    std::string_view enum_name;
    std::string_view name;
    std::string text() const { return error_text::record_text(enum_name, name); }
};

template <class T>
Status read_into(const Value& value, T& out, const ReadContext& ctx);

template <class I>
Status read_integer(const Value& value, I& out) {
    constexpr std::string_view word = integer_word<I>();
    if (const std::uint64_t* u = value.as_unsigned()) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            out = static_cast<I>(*u);
            return {};
        }
        return refuse(error_text::invalid_value(error_text::unexpected(value), word), value);
    }
    if (const std::int64_t* n = value.as_negative()) {
        if constexpr (std::is_signed_v<I>) {
            if (*n >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                out = static_cast<I>(*n);
                return {};
            }
        }
        return refuse(error_text::invalid_value(error_text::unexpected(value), word), value);
    }
    return refuse(error_text::invalid_type(value, word), value);
}

// Null or a value of the optional's type.
template <class M>
Status read_optional(const Value& value, M& field, const ReadContext& ctx) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    typename M::value_type inner{};
    Status status = read_into(value, inner, ctx);
    if (status) field = std::move(inner);
    return status;
}

template <class M, class Spec>
Status read_member(const Value& value, M& field, const Spec& spec, const ReadContext& ctx) {
    if (spec.reader) return spec.reader(value, field, ctx);
    return read_into(value, field, ctx);
}

// A member absent from the object form, or without its element in the array form.
template <class M, class Spec>
bool member_may_be_missing(const Spec& spec, bool array_form) {
    if (spec.flags & kDefaulted) return true;
    if constexpr (IsOptional<M>::value) return !(array_form && (spec.flags & kElementNeeded));
    return false;
}

template <class M, class Spec>
void take_absent(M& field, const Spec& spec) {
    if constexpr (IsOptional<M>::value) {
        if (!(spec.flags & kDefaulted)) field.reset();
    }
}

template <class T, class F>
Status with_member(std::size_t index, T& record, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Status status;
        ((I == index ? (void)(status = f(std::get<I>(Record<T>::members), record.*(std::get<I>(Record<T>::members).pointer))) : void()), ...);
        return status;
    }(std::make_index_sequence<member_count<T>()>{});
}

template <class T>
std::size_t member_index(std::string_view name) {
    static constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, sizeof...(I)>{std::get<I>(Record<T>::members).name...};
    }(std::make_index_sequence<member_count<T>()>{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return names.size();
}

// The object form; `skip` is a tag member already read by the enclosing enum.
template <class T>
Status read_object_members(const Value& whole, T& out, std::string_view skip, const ReadContext& ctx) {
    const Object& members = *whole.as_object();
    constexpr std::size_t n = member_count<T>();
    static_assert(n <= 64, "a record has at most 64 members");
    std::uint64_t given = 0;
    for (const Member& m : members) {
        if (!skip.empty() && m.first == skip) continue;
        std::size_t index = member_index<T>(m.first);
        if (index == n) continue;
        std::uint64_t bit = std::uint64_t{1} << index;
        if (given & bit) return refuse(error_text::duplicate_field(m.first), m.second);
        given |= bit;
        Status status = with_member(index, out, [&](const auto& spec, auto& field) {
            return read_member(m.second, field, spec, ctx);
        });
        if (!status) return status;
    }
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
             const auto& spec = std::get<I>(Record<T>::members);
             auto& field = out.*(spec.pointer);
             using M = std::remove_cvref_t<decltype(field)>;
             if (given & (std::uint64_t{1} << I)) return true;
             if (!member_may_be_missing<M>(spec, false)) {
                 status = refuse(error_text::missing_field(spec.name), whole);
                 return false;
             }
             take_absent(field, spec);
             return true;
         }()) && ...);
    }(std::make_index_sequence<n>{});
    return status;
}

// The array form: one element per member in declaration order.
template <class T>
Status read_array_members(const Value& whole, std::span<const Value> elements, T& out, const Expect& expect,
                          const ReadContext& ctx) {
    constexpr std::size_t n = member_count<T>();
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
             const auto& spec = std::get<I>(Record<T>::members);
             auto& field = out.*(spec.pointer);
             using M = std::remove_cvref_t<decltype(field)>;
             if (I < elements.size()) {
                 status = read_member(elements[I], field, spec, ctx);
                 return status.has_value();
             }
             if (!member_may_be_missing<M>(spec, true)) {
                 status = refuse(error_text::invalid_length(I, error_text::count_text(expect.text(), n)), whole);
                 return false;
             }
             take_absent(field, spec);
             return true;
         }()) && ...);
    }(std::make_index_sequence<n>{});
    if (status && elements.size() > n) return refuse(error_text::invalid_length(elements.size(), error_text::in_sequence(n)), whole);
    return status;
}

template <class T>
Status read_record(const Value& value, T& out, const Expect& expect, const ReadContext& ctx) {
    if (value.as_object()) return read_object_members(value, out, {}, ctx);
    if (const Array* elements = value.as_array()) return read_array_members(value, std::span<const Value>(*elements), out, expect, ctx);
    return refuse(error_text::invalid_type(value, expect.text()), value);
}

template <class V>
constexpr bool enum_integer_tags() {
    if constexpr (requires { Enum<V>::integer_tags; }) return Enum<V>::integer_tags;
    else return false;
}

template <class V>
constexpr bool enum_integer_tags_always() {
    if constexpr (requires { Enum<V>::integer_tags_always; }) return Enum<V>::integer_tags_always;
    else return false;
}

template <class V>
std::expected<std::size_t, std::string> read_tag(const Value& value, const ReadContext& ctx) {
    constexpr auto& tags = Enum<V>::tags;
    static_assert(tags.size() == std::variant_size_v<V>, "one tag per alternative");
    if (const std::string* text = value.as_string()) {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] == *text) return i;
        }
        return std::unexpected(error_text::unknown_variant(*text, std::span<const std::string_view>(tags)));
    }
    if (enum_integer_tags_always<V>() || (enum_integer_tags<V>() && ctx.held)) {
        if (const std::uint64_t* position = value.as_unsigned()) {
            if (*position < tags.size()) return static_cast<std::size_t>(*position);
            return std::unexpected(error_text::invalid_value(
                error_text::unexpected(value), fmt::format("variant index 0 <= i < {}", tags.size())));
        }
    }
    return std::unexpected(error_text::invalid_type(value, "variant identifier"));
}

template <class V, class F>
Status read_alternative(std::size_t index, V& out, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Status status;
        ((I == index ? (void)(status = [&] {
             using Alt = std::variant_alternative_t<I, V>;
             Alt alternative{};
             Status s = f(alternative, Expect{Enum<V>::name, record_name<Alt>()});
             if (s) out.template emplace<I>(std::move(alternative));
             return s;
         }())
                     : void()),
         ...);
        return status;
    }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class V>
Status read_enum(const Value& value, V& out, const ReadContext& ctx) {
    constexpr std::string_view tag = Enum<V>::tag;
    if (const Object* members = value.as_object()) {
        std::optional<std::size_t> index;
        for (const Member& m : *members) {
            if (m.first != tag) continue;
            if (index) return refuse(error_text::duplicate_field(tag), m.second);
            auto read = read_tag<V>(m.second, ctx);
            if (!read) return refuse(std::move(read.error()), m.second);
            index = *read;
        }
        if (!index) return refuse(error_text::missing_field(tag), value);
        return read_alternative(*index, out, [&](auto& alternative, const Expect&) {
            return read_object_members(value, alternative, tag, ctx);
        });
    }
    if (const Array* elements = value.as_array()) {
        if (elements->empty()) return refuse(error_text::missing_field(tag), value);
        auto read = read_tag<V>(elements->front(), ctx);
        if (!read) return refuse(std::move(read.error()), elements->front());
        return read_alternative(*read, out, [&](auto& alternative, const Expect& expect) {
            return read_array_members(value, std::span<const Value>(*elements).subspan(1), alternative, expect, ctx);
        });
    }
    return refuse(error_text::invalid_type(value, error_text::tagged_enum_text(Enum<V>::name)), value);
}

template <class V>
Status read_untagged(const Value& value, V& out, const ReadContext& ctx) {
    ReadContext held = ctx;
    held.held = true;
    bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            std::variant_alternative_t<I, V> alternative{};
            if (!read_into(value, alternative, held)) return false;
            out.template emplace<I>(std::move(alternative));
            return true;
        }() || ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
    if (matched) return {};
    return refuse(error_text::untagged_mismatch(Untagged<V>::name), value);
}

template <class E>
std::array<std::string_view, Names<E>::names.size()> name_list() {
    std::array<std::string_view, Names<E>::names.size()> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = Names<E>::names[i].second;
    return list;
}

template <class E>
Status pick_name(std::string_view given, E& out, const Value& at) {
    for (const auto& [value, name] : Names<E>::names) {
        if (name == given) {
            out = value;
            return {};
        }
    }
    auto list = name_list<E>();
    return refuse(error_text::unknown_variant(given, std::span<const std::string_view>(list)), at);
}

// A name given as a string, or as an object whose one member is the name (value null or {}).
template <class E>
Status read_name(const Value& value, E& out) {
    if (const std::string* text = value.as_string()) return pick_name(*text, out, value);
    if (const Object* members = value.as_object()) {
        if (members->size() != 1) return refuse(error_text::invalid_value("map", "map with a single key"), value);
        const auto& [name, inner] = members->front();
        Status status = pick_name(name, out, value);
        if (!status) return status;
        const Object* inner_members = inner.as_object();
        if (inner.is_null() || (inner_members && inner_members->empty())) return {};
        return refuse(error_text::invalid_type(inner, "unit"), inner);
    }
    return refuse(error_text::invalid_type(value, "string or map"), value);
}

template <class T>
Status read_into(const Value& value, T& out, const ReadContext& ctx) {
    if constexpr (std::is_same_v<T, bool>) {
        if (const bool* b = value.as_bool()) {
            out = *b;
            return {};
        }
        return refuse(error_text::invalid_type(value, "a boolean"), value);
    } else if constexpr (std::is_integral_v<T>) {
        return read_integer(value, out);
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        if (!value.is_number()) return refuse(error_text::invalid_type(value, std::is_same_v<T, double> ? "f64" : "f32"), value);
        out = static_cast<T>(value.to_double());
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (const std::string* s = value.as_string()) {
            out = *s;
            return {};
        }
        return refuse(error_text::invalid_type(value, "a string"), value);
    } else if constexpr (std::is_same_v<T, Value>) {
        out = normalized(value);
        return {};
    } else if constexpr (IsOptional<T>::value) {
        return read_optional(value, out, ctx);
    } else if constexpr (IsVector<T>::value) {
        const Array* elements = value.as_array();
        if (!elements) return refuse(error_text::invalid_type(value, "a sequence"), value);
        out.clear();
        out.reserve(elements->size());
        for (const Value& element : *elements) {
            typename T::value_type item{};
            Status status = read_into(element, item, ctx);
            if (!status) return status;
            out.push_back(std::move(item));
        }
        return {};
    } else if constexpr (IsRecord<T>) {
        return read_record(value, out, Expect{{}, Record<T>::name}, ctx);
    } else if constexpr (IsEnum<T>) {
        return read_enum(value, out, ctx);
    } else if constexpr (IsUntagged<T>) {
        return read_untagged(value, out, ctx);
    } else if constexpr (IsNames<T>) {
        return read_name(value, out);
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

template <class T>
void write_into(Writer& writer, const T& value);

template <class M, class Spec>
void write_member_value(Writer& writer, const M& value, const Spec& spec) {
    if constexpr (std::is_same_v<M, double>) {
        if (spec.flags & kCompactNumber) {
            writer.compact_number(value);
            return;
        }
    }
    write_into(writer, value);
}

template <class M, class Spec>
void write_member(Writer& writer, const M& field, const Spec& spec) {
    if constexpr (IsOptional<M>::value) {
        if (!field) {
            if (!(spec.flags & kLeftOut)) {
                writer.name(spec.name);
                writer.null();
            }
            return;
        }
        writer.name(spec.name);
        write_member_value(writer, *field, spec);
    } else {
        if constexpr (std::is_same_v<M, bool>) {
            if ((spec.flags & kOnlyWhenTrue) && !field) return;
        }
        writer.name(spec.name);
        write_member_value(writer, field, spec);
    }
}

template <class T>
void write_members(Writer& writer, const T& record) {
    std::apply([&](const auto&... spec) { (write_member(writer, record.*(spec.pointer), spec), ...); }, Record<T>::members);
}

template <class T>
void write_into(Writer& writer, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        writer.integer(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        writer.integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        writer.floating(value);
    } else if constexpr (std::is_same_v<T, float>) {
        writer.short_float(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, Value>) {
        writer.value(value);
    } else if constexpr (IsOptional<T>::value) {
        if (value) write_into(writer, *value);
        else writer.null();
    } else if constexpr (IsVector<T>::value) {
        writer.begin_array();
        for (const auto& element : value) write_into(writer, element);
        writer.end_array();
    } else if constexpr (IsRecord<T>) {
        writer.begin_object();
        write_members(writer, value);
        writer.end_object();
    } else if constexpr (IsEnum<T>) {
        writer.begin_object();
        writer.name(Enum<T>::tag);
        writer.string(Enum<T>::tags[value.index()]);
        std::visit([&](const auto& alternative) { write_members(writer, alternative); }, value);
        writer.end_object();
    } else if constexpr (IsUntagged<T>) {
        std::visit([&](const auto& alternative) { write_into(writer, alternative); }, value);
    } else if constexpr (IsNames<T>) {
        for (const auto& [v, name] : Names<T>::names) {
            if (v == value) {
                writer.string(name);
                return;
            }
        }
        writer.null();
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}

}  // namespace detail

// Reads a typed value from a buffered value; the error text is the reading error alone (kind InvalidData).
template <class T>
Result<T> from_value(const Value& value, const ReadContext& ctx = {}) {
    T out{};
    Status status = detail::read_into(value, out, ctx);
    if (!status) return fail(std::move(status.error().text), ErrorKind::InvalidData);
    return out;
}

// Parses one JSON text and reads it as T, by the rules `options` chooses.
template <class T>
Result<T> read(std::string_view text, const ReadOptions& options = {}) {
    auto value = parse(text, options);
    if (!value) return std::unexpected(std::move(value.error()));
    if (options.last_duplicate_wins) *value = normalized(std::move(*value));
    T out{};
    Status status = detail::read_into(*value, out, ReadContext{.program = options.program});
    if (!status) {
        std::string message = std::move(status.error().text);
        if (options.position_in_errors && status.error().at) message += position_text(text, status.error().at->source_end());
        return fail(std::move(message), ErrorKind::InvalidData);
    }
    return out;
}

// Appends the JSON text of `value` to `out`.
template <class T>
void append(std::string& out, const T& value, Layout layout = Layout::Compact) {
    Writer writer(out, layout);
    detail::write_into(writer, value);
}

template <class T>
void write(Writer& writer, const T& value) {
    detail::write_into(writer, value);
}

template <class T>
std::string to_json(const T& value, Layout layout = Layout::Compact) {
    std::string out;
    out.reserve(128);
    append(out, value, layout);
    return out;
}

// The record as a generic value: one member per name, sorted by name (as generic values are built).
template <class T>
Value to_value(const T& value) {
    return normalized(*parse(to_json(value), ReadOptions{.max_depth = static_cast<std::size_t>(-1)}));
}

// The one-line text of a record with every object's members in ascending byte order of their names.
template <class T>
std::string to_sorted_json(const T& value) {
    return to_sorted_text(to_value(value));
}

}  // namespace quillmarsh::json
