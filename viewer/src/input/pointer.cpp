#include "input/pointer.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::input {
namespace {

constexpr log::Target kLog{"quillmarsh_client::window"};
constexpr double kNotch = 40;

}  // namespace

std::pair<double, double> wheel_delta(const PointerScroll& scroll) {
    switch (scroll.direction) {
        case PointerScroll::Direction::Up: return {0, -kNotch};
        case PointerScroll::Direction::Down: return {0, kNotch};
        case PointerScroll::Direction::Left: return {-kNotch, 0};
        case PointerScroll::Direction::Right: return {kNotch, 0};
        case PointerScroll::Direction::Smooth: break;
    }
    return {scroll.dx * kNotch, scroll.dy * kNotch};
}

std::pair<double, double> video_fraction(double x, double y, const VideoArea& area) {
    auto part = [](double v, double origin, double size) { return size > 0 ? std::clamp((v - origin) / size, 0.0, 1.0) : 0.0; };
    return {part(x, area.x, area.width), part(y, area.y, area.height)};
}

void Pointer::handle_motion(const PointerMotion& motion) {
    if (relative_) return;
    if (window_.shell_takes_move(motion.x, motion.y, motion.buttons_held)) return;
    const VideoArea area = window_.video_area();
    const auto [fx, fy] = video_fraction(motion.x, motion.y, area);
    sender_.send(records::input::MouseMove{fx, fy});
    if (host_cursor_hidden_ && area.contains(motion.x, motion.y) && entered_at_ == 0) entered_at_ = window_.clock_ms();
    refresh_window_state();
}

void Pointer::handle_page_motion(double x, double y) {
    if (relative_) return;
    const auto [fx, fy] = video_fraction(x, y, window_.video_area());
    sender_.send(records::input::MouseMove{fx, fy});
}

void Pointer::handle_button(const PointerButton& button) {
    if (auto dom = dom_button_for_x_button(button.x_button)) handle_mouse_button(*dom, button.down, button.x, button.y, true);
}

void Pointer::handle_mouse_button(std::uint8_t button, bool down, double x, double y, bool from_window) {
    if (window_.shell_takes_button(down, x, y, button)) {
        if (!down && from_window && window_.holds_capture()) window_.release_capture();
        if (down) {
            window_.focus();
            if (button == 0 && from_window) window_.capture();
            window_.reveal();
        }
        return;
    }
    const VideoArea area = window_.video_area();
    const bool inside = area.contains(x, y);
    const bool lock_now = inside && down && click_locks_ && !locked_;
    double fx = -1, fy = -1;
    if (!relative_ || lock_now) std::tie(fx, fy) = video_fraction(x, y, area);
    if (down) {
        if (!window_.has_focus()) window_.focus();
        window_.reveal();
        if (inside) released_ = false;
        if (fx != -1) sender_.send(records::input::MouseMove{fx, fy});
    }
    ButtonEdge edge;
    {
        std::lock_guard guard(buttons_lock_);
        edge = down ? buttons_.press(button) : buttons_.release(button);
        if (edge.changed) {
            if (down) sender_.send(records::input::MouseDown{button, fx, fy});
            else sender_.send(records::input::MouseUp{button, fx, fy});
        }
    }
    right_drag_ = edge.right_drag;
    if (lock_now) locked_ = true;
    if (!from_window && !right_drag_) {
        refresh_window_state();
        return;
    }
    if (edge.any_held && !window_.holds_capture()) window_.capture();
    if (!edge.any_held && window_.holds_capture()) window_.release_capture();
    refresh_window_state();
}

void Pointer::handle_scroll(const PointerScroll& scroll) {
    const auto [dx, dy] = wheel_delta(scroll);
    if (dx == 0 && dy == 0) return;
    if (window_.shell_takes_wheel(dx, dy)) return;
    sender_.send(records::input::Wheel{dx, dy});
}

void Pointer::handle_raw_motion(const RawMotion& motion) {
    if (relative_) sender_.send(records::input::MouseRelative{motion.dx, motion.dy});
}

std::set<std::uint8_t> Pointer::held_buttons() {
    std::lock_guard guard(buttons_lock_);
    return buttons_.held();
}

std::set<std::uint8_t> Pointer::take_buttons() {
    std::set<std::uint8_t> held;
    {
        std::lock_guard guard(buttons_lock_);
        held = buttons_.take_all();
    }
    right_drag_ = false;
    if (window_.holds_capture()) window_.release_capture();
    return held;
}

void Pointer::refresh_window_state() {
    PointerModeInputs in;
    in.focused = window_.focused_foreground();
    const auto cursor = window_.cursor_client_position();
    in.inside = cursor && window_.video_area().contains(cursor->first, cursor->second);
    in.held_by_interface = window_.held_by_interface();
    in.entered_at_ms = entered_at_;
    in.now_ms = window_.clock_ms();
    in.right_drag = right_drag_;
    in.released = released_;
    in.locked = locked_;
    in.auto_mode = auto_mode_;
    in.host_cursor_hidden = host_cursor_hidden_;
    in.relative = relative_;
    const PointerModeDecision decision = decide_pointer_mode(in);
    locked_ = decision.locked;
    set_pointer_mode(decision.relative);
}

void Pointer::set_pointer_mode(bool relative) {
    if (relative_.exchange(relative) == relative) return;
    window_.apply_pointer_mode(relative);
    // Logged once the window has taken the new mode, so what follows the line is read in it.
    log::info(kLog, "pointer mode changed")
        .field("relative", relative)
        .field("host_hidden", host_cursor_hidden_.load())
        .field("right_drag", right_drag_)
        .field("locked", locked_);
}

void Pointer::release_pointer() {
    released_ = true;
    locked_ = false;
    refresh_window_state();
}

void Pointer::set_mouse_mode(std::string_view mode) {
    auto_mode_ = mode == "auto";
    click_locks_ = mode == "relative";
    locked_ = false;
}

void Pointer::set_host_cursor_hidden(bool hidden) {
    if (host_cursor_hidden_.exchange(hidden) != hidden) entered_at_ = 0;
}

}  // namespace quillmarsh::viewer::input
