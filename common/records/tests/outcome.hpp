#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::records::testing {

// The compact text of the record read from `text`, or "error: " and the reading error.
template <class T>
std::string outcome(std::string_view text, const json::ReadOptions& options = json::kHost) {
    auto read = json::read<T>(text, options);
    if (!read) return "error: " + read.error().chain_text();
    return json::to_json(*read);
}

struct Case {
    std::string_view text;
    std::string_view expected;  // the record written back, or "error: " and the reading error
};

// Every case read by both programs' rules, unless `options` names one.
template <class T, std::size_t N>
void check_all(const Case (&cases)[N], std::initializer_list<json::ReadOptions> options = {json::kHost, json::kViewer}) {
    for (const Case& c : cases) {
        for (const auto& o : options) {
            EXPECT_EQ(outcome<T>(c.text, o), c.expected) << c.text << (o.program == json::Program::Host ? " (host)" : " (viewer)");
        }
    }
}

}  // namespace quillmarsh::records::testing
