#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {

void ShellState::post_view_if_changed(const bridge::ViewState& before) {
    bridge::ViewState after;
    {
        std::lock_guard held(state_lock_);
        after = shell::view_state(state_.view);
    }
    if (!(after == before)) post_to_ui(bridge::to_ui::View{after});
}

bridge::ViewState ShellState::view_state() const {
    std::lock_guard held(state_lock_);
    return shell::view_state(state_.view);
}

bool ShellState::scroll_view(double dx, double dy, WindowOps& ops) {
    if (!pan_view()) return false;
    ops.refresh_pointer();
    bridge::ViewState before;
    {
        std::lock_guard held(state_lock_);
        before = shell::view_state(state_.view);
        view_zoom_at(state_.view, 1, -dx, -dy, 0, 0);
    }
    post_view_if_changed(before);
    ops.refresh_pointer();
    return true;
}

bool ShellState::pan_drag(PointerKind kind, double x, double y, std::uint16_t button, WindowOps& ops) {
    if (!pan_view()) return false;
    ops.refresh_pointer();
    bridge::ViewState before;
    {
        std::lock_guard held(state_lock_);
        before = shell::view_state(state_.view);
        View& v = state_.view;
        const bool scaled = state_.layout_known && state_.layout.scale != 0;
        const double px = scaled ? x / v.scale : x;
        const double py = scaled ? y / v.scale : y;
        if (kind == PointerKind::Down) {
            if (button == 0) {
                v.dragging = true;
                v.drag_x = px;
                v.drag_y = py;
            }
        } else if (kind == PointerKind::Move) {
            if (v.dragging) {
                const double dx = px - v.drag_x, dy = py - v.drag_y;
                v.drag_x = px;
                v.drag_y = py;
                view_zoom_at(v, 1, dx, dy, px, py);
            }
        } else {
            v.dragging = false;
        }
    }
    post_view_if_changed(before);
    ops.refresh_pointer();
    return true;
}

}  // namespace quillmarsh::viewer::shell
