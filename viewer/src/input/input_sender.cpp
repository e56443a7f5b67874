#include "input/input_sender.hpp"

#include <cmath>

#include "input/key_remap.hpp"

namespace quillmarsh::viewer::input {

void InputSender::send(records::InputMessage message) {
    if (auto* move = std::get_if<records::input::MouseRelative>(&message)) {
        std::lock_guard guard(speed_lock_);
        const double vx = rest_x_ + move->dx * speed_, vy = rest_y_ + move->dy * speed_;
        const double whole_x = std::trunc(vx), whole_y = std::trunc(vy);
        rest_x_ = vx - whole_x;
        rest_y_ = vy - whole_y;
        if (whole_x == 0 && whole_y == 0) return;
        move->dx = whole_x;
        move->dy = whole_y;
    } else {
        remap_key_code(message, swap());
    }
    deliver_(std::move(message));
}

void InputSender::send_as_is(records::InputMessage message) { deliver_(std::move(message)); }

void InputSender::set_speed(double factor) {
    std::lock_guard guard(speed_lock_);
    speed_ = factor;
    rest_x_ = rest_y_ = 0;
}

void InputSender::set_swap(const ModifierSwap& swap) {
    std::lock_guard guard(swap_lock_);
    swap_ = swap;
}

ModifierSwap InputSender::swap() const {
    std::lock_guard guard(swap_lock_);
    return swap_;
}

}  // namespace quillmarsh::viewer::input
