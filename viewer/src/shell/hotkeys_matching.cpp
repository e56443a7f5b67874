#include <cmath>

#include "displays/display_choice.hpp"
#include "shell/shell_log.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;

bool is_text(const json::Value* value, std::string_view text) { return value && value->as_string() && *value->as_string() == text; }
bool bool_true(const json::Value* value) { return value && value->as_bool() && *value->as_bool(); }

std::uint32_t rounded_u32(double value) {
    if (!(value > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(std::round(value), 4294967295.0));
}

}  // namespace

void ShellState::run_hotkey(std::uint8_t index, WindowOps& ops) {
    if (index > 10) return;
    const auto command = static_cast<bridge::UiCommand>(index);
    if (ui_state() == UiState::Kind::Ready) {
        if (command == bridge::UiCommand::Settings || command == bridge::UiCommand::Toolbar) ops.release_mouse();
        post_to_ui(bridge::to_ui::Command{command});
        return;
    }
    json::Value map = settings();
    const auto toggle = [&](std::string_view key) {
        map.set(key, json::Value(!bool_true(map.find(key))));
        apply_settings(std::move(map), ops, true);
    };
    switch (command) {
    case bridge::UiCommand::Settings:
    case bridge::UiCommand::Toolbar: ops.show_native_menu(); break;
    case bridge::UiCommand::Fullscreen: ops.toggle_full_screen(); break;
    case bridge::UiCommand::ReleaseMouse: ops.release_mouse(); break;
    case bridge::UiCommand::MouseMode:
        map.set("mouseMode", json::Value(is_text(map.find("mouseMode"), "relative") ? "auto" : "relative"));
        apply_settings(std::move(map), ops, true);
        break;
    case bridge::UiCommand::Stats: toggle("statsOverlay"); break;
    case bridge::UiCommand::Mute: toggle("muted"); break;
    case bridge::UiCommand::Escape: ops.press_keys({"Escape"}); break;
    case bridge::UiCommand::ReleaseKeys: ops.release_held_keys(); break;
    case bridge::UiCommand::Display: {
        const json::Value* monitor = map.find("monitor");
        auto current = monitor ? displays::parse_display_choice(*monitor) : std::nullopt;
        displays::DisplayChoice next;
        {
            std::lock_guard held(state_lock_);
            next = displays::next_display_choice(current.value_or(displays::DisplayChoice::none()), state_.displays,
                                                 state_.stream.all_displays);
        }
        if (next.mode == displays::DisplayChoice::Mode::None) break;
        map.set("monitor", next.mode == displays::DisplayChoice::Mode::All ? json::Value("all") : json::Value(std::uint64_t{next.index}));
        apply_settings(std::move(map), ops, true);
        break;
    }
    case bridge::UiCommand::Disconnect: disconnect(ops); break;
    default: break;
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ShellState::match_window_size(std::optional<double> display_scale) const {
    std::lock_guard held(state_lock_);
    if (is_text(state_.settings.find("monitor"), "all")) return std::nullopt;
    if (!bool_true(state_.settings.find("matchWindow"))) return std::nullopt;
    double scale = 1;
    if (state_.layout_known && std::isfinite(state_.layout.scale) && state_.layout.scale > 0) scale = state_.layout.scale;
    else if (display_scale && std::isfinite(*display_scale) && *display_scale > 0) scale = *display_scale;
    const std::uint32_t width = rounded_u32(state_.view.window.width * state_.view.scale / scale);
    const std::uint32_t height = rounded_u32(state_.view.window.height * state_.view.scale / scale);
    if (width < 320 || height < 200) return std::nullopt;
    return std::pair{width, height};
}

void ShellState::match_host_desktop(std::uint64_t revision) {
    if (!session_view()) return;
    DisplayLayoutRequest request;
    {
        std::lock_guard held(state_lock_);
        if (revision != state_.matching.revision || !state_.stream.display_resize) return;
        double scale = std::isfinite(state_.layout.scale) && state_.layout.scale > 0 ? state_.layout.scale : state_.view.scale;
        scale = std::max(scale, static_cast<double>(std::numeric_limits<float>::min()));
        const std::uint32_t width = rounded_u32(state_.view.window.width * state_.view.scale / scale);
        const std::uint32_t height = rounded_u32(state_.view.window.height * state_.view.scale / scale);
        Matching& m = state_.matching;
        if (!is_text(state_.settings.find("monitor"), "all") && bool_true(state_.settings.find("matchWindow"))) {
            if (width < 320 || height < 200 || (m.active && width == m.width && height == m.height)) return;
            request = {static_cast<std::uint32_t>(++m.revision), false, width, height};
            m.matched = m.active = true;
            m.width = width;
            m.height = height;
            state_.stream.layout_status = fmt::format("Matching the host desktop to this window ({} × {})…", width, height);
        } else if (m.matched) {
            request = {static_cast<std::uint32_t>(++m.revision), true, width, height};
            m.matched = m.active = false;
            state_.stream.layout_status = "Restoring the host desktop…";
        } else {
            return;
        }
    }
    session_.send_display_layout(request);
    post_stream_info();
}

void ShellState::start_matching_task(std::uint64_t revision) { spawn(match_desktop_task(shared_from_this(), revision)); }

runtime::awaitable<void> ShellState::match_desktop_task(std::shared_ptr<ShellState> shell, std::uint64_t revision) {
    co_await runtime::sleep(750ms);
    shell->match_host_desktop(revision);
}

void ShellState::set_view_size(double width, double height, WindowOps& ops) {
    std::uint64_t revision;
    {
        std::lock_guard held(state_lock_);
        // The window passes physical pixels; the view keeps logical ones.
        const double scale = state_.view.scale;
        const Pair logical{width / scale, height / scale};
        if (logical == state_.view.window) return;
        LayoutInput input{state_.view.native_size, logical, state_.view.video, scale};
        view_relayout(state_.view, input);
        revision = ++state_.matching.revision;
    }
    post_interface_feedback(ops);
    start_matching_task(revision);
}

std::optional<runtime::Instant> ShellState::reveal_zone_hover(double x, double y, bool button_held, bool busy, WindowOps&) {
    std::lock_guard held(state_lock_);
    if (!page_ready_locked()) return std::nullopt;
    bool inside = false;
    if (state_.layout.reveal_zone) {
        const bridge::CssRect& z = *state_.layout.reveal_zone;
        const double k = layout_scale_locked();
        const double left = std::max(0.0, std::floor(z.x * k));
        const double top = std::max(0.0, std::floor(z.y * k));
        const double right = std::min(state_.view.window.width * state_.view.scale, std::ceil((z.x + z.width) * k));
        const double bottom = std::min(state_.view.window.height * state_.view.scale, std::ceil((z.y + z.height) * k));
        inside = !button_held && !busy && std::isfinite(left + top + right + bottom) && left < right && top < bottom &&
                 left <= x && x < right && top <= y && y < bottom;
    }
    if (!inside) {
        state_.reveal_hover.reset();
        return std::nullopt;
    }
    if (state_.reveal_hover) return std::nullopt;
    state_.reveal_hover = runtime::now();
    return *state_.reveal_hover + 350ms;
}

void ShellState::set_pan_view(bool on, WindowOps& ops) {
    if (on) ops.release_held_keys();
    ops.release_mouse();
    ops.refresh_pointer();
    bridge::ViewState before;
    {
        std::lock_guard held(state_lock_);
        before = shell::view_state(state_.view);
        state_.view.pan_view = on;
        state_.view.dragging = false;
    }
    post_view_if_changed(before);
}

void ShellState::apply_display_choice(const json::Value& monitor, bool with_notice) {
    auto session = session_view();
    if (!session) return;
    bool all = false;
    std::uint32_t index = 0;
    {
        std::lock_guard held(state_lock_);
        if (monitor.as_string() && *monitor.as_string() == "all") {
            if (!all_displays_choice(state_.displays, state_.stream.all_displays)) return;
            all = true;
        } else if (const auto* number = monitor.as_unsigned(); number && *number <= UINT32_MAX) {
            index = static_cast<std::uint32_t>(*number);
        } else {
            return;
        }
    }
    if (!session_.apply_display(all, index)) return;
    {
        std::lock_guard held(state_lock_);
        state_.matching.active = state_.matching.matched = false;
        ++state_.matching.revision;
    }
    std::uint64_t revision;
    {
        std::lock_guard held(state_lock_);
        revision = state_.matching.revision;
    }
    start_matching_task(revision);
    if (with_notice)
        if (auto name = display_name(all, index)) notify("info", fmt::format("Streaming {}", *name));
}

std::optional<std::string> ShellState::display_name(bool all, std::uint32_t index) const {
    std::lock_guard held(state_lock_);
    return displays::display_name(all ? displays::DisplayChoice::all() : displays::DisplayChoice::one(index), state_.displays);
}

}  // namespace quillmarsh::viewer::shell
