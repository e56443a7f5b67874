#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::json {

// The host refuses the 128th level of nesting; the viewer accepts 128 levels and refuses the 129th.
inline constexpr std::size_t kHostMaxDepth = 127;
inline constexpr std::size_t kViewerMaxDepth = 128;

// Which program reads; where host and viewer read one record differently, the record asks this.
enum class Program { Host, Viewer };

// How text is read. Syntax errors always end with " at line L column C".
struct ReadOptions {
    // The program whose reading rules apply where the two differ.
    Program program = Program::Host;
    // Arrays and objects nested inside each other, the outermost counting as 1.
    std::size_t max_depth = kHostMaxDepth;
    // Record errors (missing field, invalid type, ...) of a text also end with " at line L column C".
    bool position_in_errors = false;
    // Loose reading: in every object the later of two members with one name replaces the earlier
    // (and members are sorted by name), so a repeated member is not refused.
    bool last_duplicate_wins = false;
};
using ParseOptions = ReadOptions;

// The host's readers: 127 levels, errors without position, repeated members refused.
inline constexpr ReadOptions kHost{.program = Program::Host, .max_depth = kHostMaxDepth};
// The viewer's record readers, which read a buffered value: 128 levels, errors without position.
inline constexpr ReadOptions kViewer{.program = Program::Viewer, .max_depth = kViewerMaxDepth};
// The viewer's readers that read straight from a text (its settings file, the account service's records).
inline constexpr ReadOptions kViewerText{.program = Program::Viewer, .max_depth = kViewerMaxDepth, .position_in_errors = true};
// The viewer's readers of a generic value built from text (the page's input, the account service's answers).
inline constexpr ReadOptions kViewerLoose{.program = Program::Viewer, .max_depth = kViewerMaxDepth, .position_in_errors = true, .last_duplicate_wins = true};

// " at line L column C" for the byte offset `end` (one past the last byte concerned) of `text`.
std::string position_text(std::string_view text, std::size_t end);

// One JSON text (RFC 8259) with only space, tab, line feed and carriage return around it.
// Syntax errors end with " at line L column C"; the error kind is InvalidData.
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

}  // namespace quillmarsh::json
