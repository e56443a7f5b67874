#pragma once

// Pictures handed to an asynchronous encoder and not yet returned, matched back by timestamp.

#include <cstdint>
#include <deque>
#include <optional>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {

struct PendingInput {
    runtime::Instant captured_at{};
    std::int64_t timestamp = 0;  // 100-ns units
    runtime::Instant encode_started{};
};

// Removes and returns the entry with this timestamp, wherever it stands; entries before it stay.
std::optional<PendingInput> take_pending_input(std::deque<PendingInput>& pending, std::int64_t timestamp);

// Timestamps that strictly increase from 1: 100-ns units since the first picture's capture.
class PictureClock {
public:
    std::int64_t stamp(runtime::Instant captured_at);

private:
    std::optional<runtime::Instant> base_;
    std::int64_t last_ = 0;
};

// Blocks the encoder thread; under a test's virtual clock, moves that clock instead.
void pause_for(runtime::Duration duration);

}  // namespace quillmarsh::host::encode
