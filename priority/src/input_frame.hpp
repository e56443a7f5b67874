#pragma once

// The secure-input frame: a count of 1 to 16, then that many 17-byte key or mouse records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/platform/send_input.hpp"

namespace quillmarsh::priority {

struct KeyEvent {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool operator==(const KeyEvent&) const = default;
};

struct MouseEvent {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;
    bool operator==(const MouseEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, MouseEvent>;

struct NeedMoreBytes {
    bool operator==(const NeedMoreBytes&) const = default;
};
struct FrameFailure {
    std::string text;
    bool operator==(const FrameFailure&) const = default;
};
struct InputFrame {
    std::vector<InputEvent> events;
    std::size_t length = 0;
    bool operator==(const InputFrame&) const = default;
};

using FrameReading = std::variant<NeedMoreBytes, FrameFailure, InputFrame>;

// Reads the first frame of `bytes`.
FrameReading parse_input_frame(std::span<const std::uint8_t> bytes);

// The events as SendInput's records, in order.
std::vector<platform::Input> to_send_input(const std::vector<InputEvent>& events);

}  // namespace quillmarsh::priority
