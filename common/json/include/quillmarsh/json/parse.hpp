#pragma once

#include <cstddef>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::json {

// The host refuses the 128th level of nesting; the viewer accepts 128 levels and refuses the 129th.
inline constexpr std::size_t kHostMaxDepth = 127;
inline constexpr std::size_t kViewerMaxDepth = 128;

struct ParseOptions {
    // Arrays and objects nested inside each other, the outermost counting as 1.
    std::size_t max_depth = kHostMaxDepth;
};

inline constexpr ParseOptions kHost{kHostMaxDepth};
inline constexpr ParseOptions kViewer{kViewerMaxDepth};

// One JSON text (RFC 8259) with only space, tab, line feed and carriage return around it.
// Syntax errors end with " at line L column C"; the error kind is InvalidData.
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// One JSON value at the start of `text` (leading whitespace allowed); `consumed` is set to the
// number of bytes up to the end of the value. What follows is not looked at.
Result<Value> parse_prefix(std::string_view text, std::size_t& consumed, const ParseOptions& options = {});

}  // namespace quillmarsh::json
