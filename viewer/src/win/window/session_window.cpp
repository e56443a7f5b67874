#include "win/window/session_window.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "clipboard/sync_flags.hpp"
#include "quillmarsh/common/log.hpp"
#include "settings/view_settings.hpp"
#include "win/window/session_menu.hpp"
#include "win/window/stream_settings.hpp"
#include "win/window/window_labels.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};
namespace ev = platform::window::event;

}  // namespace

struct SessionWindow::Dispatch {
    SessionWindow& w;
    void operator()(const ev::Resized& e) const {
        w.state_.client_width = e.width;
        w.state_.client_height = e.height;
        w.place_stats_overlay();
        w.shell_.set_view_size(e.width, e.height);
    }
    void operator()(const ev::Moved&) const { w.place_stats_overlay(); }
    void operator()(const ev::CloseRequested&) const { w.close(); }
    void operator()(const ev::Focus& e) const { w.on_focus(e.focused); }
    void operator()(const ev::Minimized& e) const {
        w.state_.active = !e.minimized && w.state_.active.load();
        clipboard::set_window_active(w.state_.active.load());
        w.place_stats_overlay();
    }
    void operator()(const ev::Key& e) const { w.input_.key(e); }
    void operator()(const ev::PointerMotion& e) const { w.on_pointer_motion(e); }
    void operator()(const ev::PointerButton& e) const { w.on_pointer_button(e); }
    void operator()(const ev::Scroll& e) const { w.input_.scroll(e); }
    void operator()(const ev::PointerLeft&) const {
        w.state_.menu_button_hover = false;
        w.shell_.refresh_view();
    }
    // The grab's end may hide a button's release from the window: the host lets them all go now.
    void operator()(const ev::PointerGrabLost&) const {
        w.shell_.cancel_drag();
        w.input_.release_all_buttons();
        w.input_.refresh_window_state();
    }
    void operator()(const ev::Wake& e) const { w.on_wake(e.message); }
    void operator()(const ev::Timer& e) const {
        if (e.id == kPageWakeTimer) {
            w.window_.kill_timer(e.id);
            w.shell_.check_interface_load();
            return;
        }
        if (e.id != kPointerTimer && e.id != kHandOffTimer) return;
        w.window_.kill_timer(e.id);
        if (w.shell_.send_command_from_window()) w.shell_.check_interface_load();
    }
    void operator()(const ev::FilesDropped& e) const {
        // Alt held over the drop: the files are sent, never pasted.
        w.shell_.paste_local_clipboard(e.paths, w.input_.alt_held());
        w.shell_.check_interface_load();
    }
    void operator()(const ev::ScaleChanged&) const {
        w.state_.dpi = static_cast<std::uint32_t>(std::lround(96 * w.window_.scale()));
        w.place_stats_overlay();
    }
    void operator()(const ev::Touch& e) const { w.on_touch(e); }
};

SessionWindow::SessionWindow(WindowState& state, platform::window::Window& window, Shell& shell, InputEntryPoints input,
                             SessionWindowOptions options)
    : state_(state), window_(window), shell_(shell), input_(std::move(input)), options_(std::move(options)) {
    state_.dpi = static_cast<std::uint32_t>(std::lround(96 * window_.scale()));
}

void SessionWindow::handle(const platform::window::WindowEvent& event) {
    if (closed_) return;
    std::visit(Dispatch{*this}, event);
}

std::uint32_t SessionWindow::dpi() const { return std::max(state_.dpi.load(), 96u); }

bool SessionWindow::full_screen() {
    std::lock_guard guard(state_.full_screen_lock);
    return state_.full_screen;
}

void SessionWindow::on_wake(std::uint32_t message) {
    switch (message) {
        case wake::kPointerState:
            input_.refresh_window_state();
            input_.update_local_cursor();
            break;
        case wake::kOverlayText: {
            std::string text;
            if (state_.native_menu) {
                std::lock_guard guard(state_.status_lock);
                if (state_.texts.status_text) {
                    text = *state_.texts.status_text;
                } else if (state_.texts.stats_shown) {
                    text = state_.texts.stats_text;
                }
            }
            draw_stats_overlay(text);
            break;
        }
        case wake::kConnectFailure: {
            std::optional<std::string> detail;
            {
                std::lock_guard guard(state_.connect_failure_lock);
                detail = std::exchange(state_.connect_failure_text, std::nullopt);
            }
            // With the page active the page shows the failure itself.
            if (detail && state_.native_menu) show_connect_failure(*detail);
            break;
        }
        case wake::kWebInterface: shell_.check_interface_load(); break;
        case wake::kEnterFullScreen:
            if (!full_screen()) set_full_screen();
            break;
        case wake::kHomeActivation: shell_.note_input(); break;
        default: break;
    }
}

void SessionWindow::on_focus(bool focused) {
    log::debug(kLog, "window focus {}", focused);
    state_.active = focused && !window_.minimized();
    clipboard::set_window_active(state_.active.load());
    input_.set_keyboard_hook(focused && full_screen());
    if (focused) return;
    // Fingers still down when the focus goes: the page hears them cancelled.
    for (std::uint64_t id : std::exchange(touches_, {})) shell_.post_touch("cancel", id, 0, 0, false);
    shell_.cancel_drag();
    state_.right_drag = false;
    input_.set_relative_pointer(false);
    state_.menu_button_hover = false;
    input_.release_all_keys();
}

void SessionWindow::on_touch(const ev::Touch& touch) {
    using Kind = ev::Touch::Kind;
    static constexpr const char* kNames[] = {"down", "move", "up", "cancel"};
    if (touch.kind == Kind::Down) touches_.insert(touch.id);
    if (!touches_.contains(touch.id)) return;  // its "down" came before the window saw it
    const double scale = dpi() / 96.0;
    shell_.post_touch(kNames[static_cast<int>(touch.kind)], touch.id, touch.x / scale, touch.y / scale, touch.primary);
    if (touch.kind == Kind::Up || touch.kind == Kind::Cancel) touches_.erase(touch.id);
    shell_.check_interface_load();
}

bool SessionWindow::menu_button_hit(double x, double y) const {
    const double m = dpi() / 96.0;
    const double right = state_.client_width.load() - 8 * m;
    return x >= right - 36 * m && x < right && y >= 8 * m && y < 36 * m;
}

void SessionWindow::on_pointer_motion(const ev::PointerMotion& motion) {
    const bool hover = state_.native_menu && menu_button_hit(motion.x, motion.y);
    if (state_.menu_button_hover.exchange(hover) != hover) window_.queue_redraw();
    input_.pointer_motion(motion);
}

void SessionWindow::on_pointer_button(const ev::PointerButton& button) {
    if (button.pressed && button.button == 1 && state_.native_menu && !state_.relative &&
        menu_button_hit(button.x, button.y)) {
        show_session_menu();
        return;
    }
    input_.pointer_button(button);
}

std::optional<records::ViewerDisplay> SessionWindow::current_display_info() const {
    const auto monitor = window_.monitor();
    if (!monitor) return std::nullopt;
    const double scale = std::max(monitor->scale, 1.0);
    auto dips = [&](std::int32_t pixels) {
        const double v = std::round(pixels / scale);
        return v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
    };
    std::uint32_t refresh = static_cast<std::uint32_t>(std::lround(monitor->refresh_mhz / 1000.0));
    if (refresh < 2) refresh = 60;
    return records::ViewerDisplay{dips(monitor->geometry.width), dips(monitor->geometry.height), scale, refresh};
}

void SessionWindow::draw_stats_overlay(const std::string& text) {
    drawn_text_ = text;
    if (text.empty() || window_.minimized()) {
        window_.show_overlay(std::nullopt, "");
        return;
    }
    const auto box = overlay_box(static_cast<std::int32_t>(state_.client_width.load()),
                                 static_cast<std::int32_t>(state_.client_height.load()), dpi(), state_.overlay_corner.load(),
                                 [&](std::int32_t wrap) { return window_.measure_overlay_text(text, wrap); });
    window_.show_overlay(box, box ? text : "");
}

void SessionWindow::place_stats_overlay() { draw_stats_overlay(drawn_text_); }

void SessionWindow::apply_overlay_settings(const json::Value& settings) {
    state_.overlay_corner = overlay_corner(settings);
    place_stats_overlay();
    {
        std::lock_guard guard(state_.status_lock);
        state_.texts.stats_shown = settings::settings_stats_overlay(settings);
    }
    state_.post(wake::kOverlayText);
}

void SessionWindow::set_full_screen() {
    bool now_full = false;
    Result<void> result;
    {
        std::lock_guard guard(state_.full_screen_lock);
        if (state_.full_screen) {
            window_.set_placement(state_.saved_placement, true);
            state_.full_screen = false;
        } else if (const auto monitor = window_.monitor()) {
            state_.saved_placement = window_.placement();
            // Undecorated over the whole monitor: no window manager is needed for it.
            window_.set_placement(monitor->geometry, false);
            state_.full_screen = true;
        } else {
            result = fail("display unavailable");
        }
        now_full = state_.full_screen;
    }
    input_.set_keyboard_hook(now_full);
    if (!result) {
        log::warn(kLog, "full screen: {}", result.error());
        shell_.set_fullscreen_status("Full screen could not start. Try again.");
    } else {
        shell_.set_fullscreen_status(std::nullopt);
    }
    {
        std::lock_guard guard(state_.full_screen_lock);
        shell_.post_window_state(state_.full_screen, current_display_info());
    }
    shell_.check_interface_load();
}

void SessionWindow::show_session_menu() {
    if (state_.menu_open.exchange(true)) return;
    state_.right_drag = false;
    input_.refresh_window_state();
    input_.release_all_keys();
    state_.menu_button_hover = false;
    const json::Value settings = shell_.settings();
    const auto entries = session_menu_entries(full_screen(), settings);
    const double m = dpi() / 96.0;
    const auto [x, y] = window_.client_to_screen(static_cast<std::int32_t>(std::lround(state_.client_width.load() - 8 * m)),
                                                 static_cast<std::int32_t>(std::lround(36 * m)));
    const std::int32_t chosen = window_.popup_menu(entries, x, y);
    state_.menu_open = false;
    const auto action = menu_action_for(chosen, settings);
    if (!action) return;
    if (std::holds_alternative<menu_action::ToggleFullScreen>(*action)) {
        set_full_screen();
    } else if (const auto* set = std::get_if<menu_action::SetSetting>(&*action)) {
        shell_.set_setting_from_menu(set->key, set->value);
        if (set->then_reconnect) start_connection();
    } else if (const auto* apply = std::get_if<menu_action::ApplySettings>(&*action)) {
        shell_.apply_settings(apply->settings);
        if (apply->then_check_interface_load) shell_.check_interface_load();
    } else {
        shell_.disconnect();
    }
}

void SessionWindow::show_connect_failure(const std::string& detail) {
    std::string name = "Quillmarsh";
    {
        std::lock_guard guard(state_.connect_failure_lock);
        if (state_.computer_name) name = *state_.computer_name;
    }
    const std::string message =
        fmt::format("Could not reach {}.\n\n{}\n\nTry again, or open the link from the website once more.", name, detail);
    const auto answer = window_.ask("Quillmarsh", message, {"Try Again", "Close"});
    if (answer == 0u) {
        log::info(kLog, "retrying");
        start_connection();
        return;
    }
    log::info(kLog, "closing after the failed connect");
    close();
}

void SessionWindow::close() {
    if (closed_) return;
    closed_ = true;
    options_.save_settings();
    input_.set_relative_pointer(false);
    input_.set_keyboard_hook(false);
    input_.release_all_keys();
    state_.session.shut_down();
    // The host gets the key and button releases before the connection goes.
    std::this_thread::sleep_for(options_.close_pause);
    window_.destroy();
    options_.quit();
}

void SessionWindow::start_connection() {
    input_.release_all_keys();
    // A player that could not start is tried again with each connection.
    input_.start_audio();
    if (state_.host_cursor_hidden.exchange(false)) {
        state_.entered_at = 0;
        state_.post(wake::kPointerState);
    }
    const auto display = current_display_info();
    if (display) log::info(kLog, "this display: {}", viewer_display_text(*display));
    const json::Value settings = shell_.settings();
    const bool match_screen = settings::settings_match_screen(settings);
    const ports::QualityRequest quality = update_stream_settings(settings);

    ports::ConnectOptions options = options_.launch;
    if (display) {
        const double physical = std::round(display->height * display->scale);
        const auto height = physical <= 0 ? 0u : physical >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(physical);
        if (height >= 360 && height < options_.launch.max_height) options.max_height = height;
        if (display->refresh >= 30 && display->refresh < options_.launch.max_fps) options.max_fps = display->refresh;
    }
    if (!options_.launch.viewer_display) options.viewer_display = match_screen && display ? display : std::nullopt;

    state_.audio_seen = false;
    state_.video_generation.fetch_add(1);
    shell_.on_session_started(options.viewer_display.has_value());
    {
        std::lock_guard guard(state_.full_screen_lock);
        shell_.post_window_state(state_.full_screen, display);
    }
    shell_.check_interface_load();
    {
        std::lock_guard guard(state_.status_lock);
        if (const auto& target = state_.session.target()) state_.texts.target_name = target->name;
        window_status_text(state_.texts, ports::event::Connecting{});
    }
    state_.post(wake::kOverlayText);

    auto sink = options_.make_sink ? options_.make_sink() : nullptr;
    auto attempt = state_.session.begin_attempt(quality, quality.mute_host);
    if (!attempt) return;
    // The saved settings reach the host with the first offer; the hello names the window's size only when
    // the user asked the host to match its desktop to this window.
    options.quality = attempt->second.quality;
    options.quality->mute_host = attempt->second.host_mute;
    options.force_h264 = attempt->second.force_h264;
    if (const auto size = shell_.match_window_size(display ? std::optional(display->scale) : std::nullopt))
        options.window = records::ViewerWindow{size->first, size->second};
    log::info(kLog, "connecting to {} (attempt {})", state_.session.target()->name, attempt->first);
    options_.request_session({attempt->first, attempt->second, std::move(options), std::move(sink)});
}

}  // namespace quillmarsh::viewer::window
