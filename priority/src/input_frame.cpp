#include "input_frame.hpp"

namespace quillmarsh::priority {
namespace {

constexpr std::size_t kRecordSize = 17;
constexpr std::size_t kMaxRecords = 16;
constexpr std::uint32_t kAllowedKeyFlags = 0xF;
constexpr std::uint32_t kAllowedMouseFlags = 0xF9FF;

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

struct RecordVisitor {
    platform::Input operator()(const KeyEvent& key) const {
        platform::Input input;
        input.type = platform::kInputKeyboard;
        input.keyboard = {key.virtual_key, key.scan, key.flags, 0, 0};
        return input;
    }
    platform::Input operator()(const MouseEvent& mouse) const {
        platform::Input input;
        input.type = platform::kInputMouse;
        input.mouse = {mouse.dx, mouse.dy, mouse.mouse_data, mouse.flags, 0, 0};
        return input;
    }
};

}  // namespace

FrameReading parse_input_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return NeedMoreBytes{};
    const std::size_t count = bytes[0];
    if (count == 0 || count > kMaxRecords) return FrameFailure{"bad event count"};
    const std::size_t length = 1 + kRecordSize * count;
    if (bytes.size() < length) return NeedMoreBytes{};
    InputFrame frame;
    frame.length = length;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 1 + kRecordSize * i;
        const std::uint32_t a = u32_at(bytes, at + 1);
        const std::uint32_t b = u32_at(bytes, at + 5);
        const std::uint32_t c = u32_at(bytes, at + 9);
        const std::uint32_t d = u32_at(bytes, at + 13);
        switch (bytes[at]) {
            case 0:
                if (a > 0xFFFF || b > 0xFFFF || d != 0) return FrameFailure{"bad key event"};
                if (c > kAllowedKeyFlags) return FrameFailure{"event flags not allowed"};
                frame.events.emplace_back(KeyEvent{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), c});
                break;
            case 1:
                if ((d & ~kAllowedMouseFlags) != 0) return FrameFailure{"event flags not allowed"};
                frame.events.emplace_back(MouseEvent{static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), c, d});
                break;
            default: return FrameFailure{"bad event kind"};
        }
    }
    return frame;
}

std::vector<platform::Input> to_send_input(const std::vector<InputEvent>& events) {
    std::vector<platform::Input> inputs;
    inputs.reserve(events.size());
    for (const auto& event : events) inputs.push_back(std::visit(RecordVisitor{}, event));
    return inputs;
}

}  // namespace quillmarsh::priority
