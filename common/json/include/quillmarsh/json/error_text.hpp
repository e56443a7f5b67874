#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"

// The words of reading errors, shared by every record reader of both programs.
namespace quillmarsh::json::error_text {

// How a value is named in an error: "null", "boolean `true`", "integer `-3`", "floating point `2.5`",
// "string \"a\"", "sequence", "map".
std::string unexpected(const Value& value);

// A text between double quotes with quotes, backslashes and non-printing characters escaped
// (\n, \r, \t, \0, otherwise \u{hex}), as values are named in errors.
std::string quoted(std::string_view text);

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view given, std::span<const std::string_view> names);

// "struct X" / "struct variant E::X" / "internally tagged enum E".
std::string record_text(std::string_view enum_name, std::string_view name);
std::string tagged_enum_text(std::string_view enum_name);
// The array form's length text: "<text> with N elements" ("element" when N is 1).
std::string count_text(std::string_view text, std::size_t members);
// "N elements in sequence" ("element" when N is 1).
std::string in_sequence(std::size_t members);
std::string untagged_mismatch(std::string_view choice_name);

}  // namespace quillmarsh::json::error_text
