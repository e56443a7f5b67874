#pragma once

// Input records a test's injection sent, in order, with a switch to refuse batches.

#include <memory>
#include <vector>

#include "input/injection.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::host::input::testing {

struct RecordedBatches {
    std::vector<platform::Input> records;
    std::vector<platform::Input> helper_records;
    bool refuse = false;

    BatchSender sender() {
        return [this](std::span<const platform::Input> batch) -> Result<void> {
            if (refuse) return fail("simulating input failed: (refused)");
            records.insert(records.end(), batch.begin(), batch.end());
            return {};
        };
    }
    BatchSender helper() {
        return [this](std::span<const platform::Input> batch) -> Result<void> {
            helper_records.insert(helper_records.end(), batch.begin(), batch.end());
            return {};
        };
    }
};

// A 1920x1080 primary display at the origin and a 1280x1024 display to its right.
inline ScreenGeometry two_displays() {
    return {1920, 1080,
            {{.display_number = 1, .x = 0, .y = 0, .width = 1920, .height = 1080, .primary = true},
             {.display_number = 2, .x = 1920, .y = 0, .width = 1280, .height = 1024, .primary = false}}};
}

inline json::Value value_of(const records::InputMessage& message) {
    return *json::parse(records::serialize_input_message(message));
}

}  // namespace quillmarsh::host::input::testing
