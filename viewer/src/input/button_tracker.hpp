#pragma once

// The mouse buttons held in the window (DOM numbers 0..4) and whether a right-button drag runs.

#include <cstdint>
#include <optional>
#include <set>

namespace quillmarsh::viewer::input {

struct ButtonEdge {
    bool changed = false;
    bool any_held = false;
    bool right_drag = false;
};

class ButtonTracker {
public:
    ButtonEdge press(std::uint8_t button);
    ButtonEdge release(std::uint8_t button);
    // Every held button; the tracker is empty afterwards.
    std::set<std::uint8_t> take_all();
    const std::set<std::uint8_t>& held() const { return held_; }
    bool right_drag() const { return right_drag_; }

private:
    std::set<std::uint8_t> held_;
    bool right_drag_ = false;
};

// The DOM number of an X button: 1 left, 2 middle, 3 right, 8 and 9 the side buttons; none for
// the wheel's buttons 4 to 7 and anything else.
std::optional<std::uint8_t> dom_button_for_x_button(std::uint32_t x_button);

}  // namespace quillmarsh::viewer::input
