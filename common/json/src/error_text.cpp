#include "quillmarsh/json/error_text.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace quillmarsh::json::error_text {
namespace {

// The shortest round-trip digits written out without exponent, with ".0" for a whole value.
std::string float_text(double value) {
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e_at = text.find('e');
    int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
    std::string digits;
    for (char c : text.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    if (digits == "0") return out + "0.0";
    int n = static_cast<int>(digits.size());
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - n + 1), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += ch;
        }
    }
    out += '"';
    return out;
}

std::string unexpected(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", *value.as_bool());
        case Kind::Unsigned: return fmt::format("integer `{}`", *value.as_unsigned());
        case Kind::Negative: return fmt::format("integer `{}`", *value.as_negative());
        case Kind::Float: return fmt::format("floating point `{}`", float_text(*value.as_float()));
        case Kind::String: return "string " + quoted(*value.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string invalid_type(const Value& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(found), expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant(std::string_view given, std::span<const std::string_view> names) {
    std::string expected;
    if (names.empty()) {
        expected = "there are no variants";
    } else if (names.size() == 1) {
        expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) expected += ", ";
            expected += fmt::format("`{}`", names[i]);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", given, expected);
}

std::string record_text(std::string_view enum_name, std::string_view name) {
    if (enum_name.empty()) return fmt::format("struct {}", name);
    return fmt::format("struct variant {}::{}", enum_name, name);
}

std::string tagged_enum_text(std::string_view enum_name) {
    return fmt::format("internally tagged enum {}", enum_name);
}

std::string count_text(std::string_view text, std::size_t members) {
    return fmt::format("{} with {} element{}", text, members, members == 1 ? "" : "s");
}

std::string in_sequence(std::size_t members) {
    return fmt::format("{} element{} in sequence", members, members == 1 ? "" : "s");
}

std::string untagged_mismatch(std::string_view choice_name) {
    return fmt::format("data did not match any variant of untagged enum {}", choice_name);
}

}  // namespace quillmarsh::json::error_text
