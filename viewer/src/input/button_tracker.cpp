#include "input/button_tracker.hpp"

#include <utility>

namespace quillmarsh::viewer::input {

ButtonEdge ButtonTracker::press(std::uint8_t button) {
    const bool changed = held_.insert(button).second;
    if (button == 2) right_drag_ = true;
    return {changed, true, right_drag_};
}

ButtonEdge ButtonTracker::release(std::uint8_t button) {
    const bool changed = held_.erase(button) > 0;
    if (held_.empty()) right_drag_ = false;
    return {changed, !held_.empty(), right_drag_};
}

std::set<std::uint8_t> ButtonTracker::take_all() {
    right_drag_ = false;
    return std::exchange(held_, {});
}

std::optional<std::uint8_t> dom_button_for_x_button(std::uint32_t x_button) {
    switch (x_button) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 8: return 3;
        case 9: return 4;
        default: return std::nullopt;
    }
}

}  // namespace quillmarsh::viewer::input
