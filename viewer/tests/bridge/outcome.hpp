#pragma once

#include <string>
#include <string_view>

#include "bridge/from_ui.hpp"

namespace quillmarsh::viewer::bridge::testing {

// The page message read from `text`, written back compactly, or "error: " and the reading error.
inline std::string outcome(std::string_view text) {
    auto read = read_from_ui(text);
    if (!read) return "error: " + read.error().chain_text();
    return json::to_json(*read);
}

// The text of an action message holding `action`.
inline std::string action_message(std::string_view action) { return R"({"type":"action","action":)" + std::string(action) + "}"; }

struct Case {
    std::string text;
    std::string expected;
};

}  // namespace quillmarsh::viewer::bridge::testing
