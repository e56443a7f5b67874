#include "win/window/session_input.hpp"

#include <algorithm>
#include <chrono>

#include "input/key_codes.hpp"
#include "input/raw_motion_feed.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "shell/held_keys.hpp"
#include "win/window/video_area.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::window"};
namespace ev = platform::window::event;

constexpr std::string_view kModifierCodes[] = {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                                               "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight"};

// The session handle takes messages by their wire type, as the page's do.
void send_to_session(ports::SessionHandle& session, const records::InputMessage& message) {
    json::Value value = records::input_message_value(message);
    const json::Value* type = value.find("t");
    if (type == nullptr || type->as_string() == nullptr) return;
    std::string name = *type->as_string();
    session.send(ports::InputMessage{std::move(name), std::move(value)});
}

}  // namespace

SessionInput::SessionInput(WindowState& state, platform::window::Window& window, platform::window::WindowInput& grabs,
                           Shell& shell, SessionInputOptions options)
    : state_(state),
      window_(window),
      grabs_(grabs),
      shell_(shell),
      options_(std::move(options)),
      sender_([&state](records::InputMessage message) { send_to_session(state.session, message); }),
      keyboard_(*this, sender_),
      pointer_(*this, sender_) {}

SessionInput::~SessionInput() {
    if (raw_watch_) grabs_.unwatch(*raw_watch_);
    if (raw_) raw_->release_pointer();
}

InputEntryPoints SessionInput::entry_points(InputEntryPoints base) {
    base.key = [this](const ev::Key& key) { on_key(key); };
    base.pointer_motion = [this](const ev::PointerMotion& motion) { on_motion(motion); };
    base.pointer_button = [this](const ev::PointerButton& button) {
        pointer_.handle_button({button.button, button.pressed, button.x, button.y});
    };
    base.scroll = [this](const ev::Scroll& scroll) {
        pointer_.handle_scroll({input::PointerScroll::Direction::Smooth, scroll.dx, scroll.dy});
    };
    base.page_pointer = [this](shell::PointerKind kind, double x, double y, std::uint16_t button) {
        if (kind == shell::PointerKind::Move) {
            pointer_.handle_page_motion(x, y);
        } else if (button <= 4) {
            pointer_.handle_mouse_button(static_cast<std::uint8_t>(button), kind == shell::PointerKind::Down, x, y, false);
        }
    };
    base.page_wheel = [this](double dx, double dy) { sender_.send(records::input::Wheel{dx, dy}); };
    base.release_pointer = [this] {
        release_held({});
        pointer_.release_pointer();
    };
    base.release_all_keys = [this] { release_held_input(); };
    base.release_all_buttons = [this] { release_held({}); };
    base.resend_held_releases = [this] { send_releases(keyboard_.pressed(), pointer_.held_buttons()); };
    base.release_modifier_keys = [this] { release_modifier_keys(); };
    base.refresh_window_state = [this] { refresh_pointer(); };
    base.update_local_cursor = [this] { update_local_cursor(true); };
    base.set_keyboard_hook = [this](bool on) { keyboard_.set_keyboard_hook(on); };
    base.set_relative_pointer = [this](bool on) { pointer_.set_pointer_mode(on); };
    base.alt_held = [this] {
        return key_held(*input::held_keycode_for_code("AltLeft")) || key_held(*input::held_keycode_for_code("AltRight"));
    };
    return base;
}

void SessionInput::apply_settings(const json::Value& settings) {
    (void)settings;  // the window state holds them by now
    pointer_.set_mouse_mode(state_.click_locks ? "relative" : state_.mouse_mode_auto ? "auto" : "absolute");
    {
        std::lock_guard guard(state_.speed_lock);
        sender_.set_speed(state_.mouse_speed);
    }
    sender_.set_swap({.swap_ctrl_cmd = state_.swap_ctrl_cmd.load(), .alt_cmd = state_.alt_cmd.load()});
    refresh_pointer();
}

void SessionInput::on_key(const ev::Key& key) {
    (void)keyboard_.handle_key({.keycode = key.hardware_code, .down = key.pressed, .state = key.state});
}

void SessionInput::on_motion(const ev::PointerMotion& motion) {
    moving_at_ = std::pair{motion.x, motion.y};
    pointer_.handle_motion({motion.x, motion.y, motion.buttons_held});
    update_local_cursor(false);
    moving_at_.reset();
}

std::optional<std::pair<double, double>> SessionInput::pointer_now() {
    if (moving_at_) return moving_at_;
    return grabs_.pointer_position();
}

std::optional<std::pair<double, double>> SessionInput::cursor_client_position() { return pointer_now(); }

void SessionInput::release_modifier_keys() {
    for (std::string_view code : kModifierCodes) keyboard_.send_key(std::string(code), false, {});
}

// The list comes mapped with the sender's own swap, the one the keys went down with, so it goes out as is.
void SessionInput::release_held(const std::set<std::string, std::less<>>& keys) { send_releases(keys, pointer_.take_buttons()); }

void SessionInput::send_releases(const std::set<std::string, std::less<>>& keys, const std::set<std::uint8_t>& buttons) {
    const input::ModifierSwap swap = sender_.swap();
    for (records::InputMessage& message : shell::held_key_release_list(keys, buttons, swap.alt_cmd, swap.swap_ctrl_cmd))
        sender_.send_as_is(std::move(message));
}

void SessionInput::refresh_pointer() {
    pointer_.set_host_cursor_hidden(state_.host_cursor_hidden.load());
    pointer_.refresh_window_state();
}

bool SessionInput::is_foreground() { return state_.active.load() && grabs_.has_focus(); }

void SessionInput::run_hotkey_action(std::size_t index) {
    options_.hotkey_action(index);
    shell_.check_interface_load();
}

// The clipboard transfers are the exchange's; until they come the shortcut only releases the keys.
void SessionInput::paste_clipboard() { shell_.paste_shortcut(); }
void SessionInput::receive_clipboard() { shell_.copy_shortcut(); }

void SessionInput::set_keyboard_status(std::string_view state, std::optional<std::string_view> reason) {
    log::debug(kLog, "keyboard capture {}", state).field("reason", std::string(reason.value_or("")));
    shell_.set_keyboard_status(std::string(state), reason ? std::optional<std::string>(*reason) : std::nullopt);
}

input::VideoArea SessionInput::video_area() {
    if (const auto r = window_video_rect(state_, shell_)) return {r->x, r->y, r->width, r->height};
    return {0, 0, static_cast<double>(state_.client_width.load()), static_cast<double>(state_.client_height.load())};
}

bool SessionInput::shell_takes_move(double x, double y, bool buttons_held) {
    if (const auto due = shell_.reveal_zone_hover(x, y, buttons_held)) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - runtime::now());
        window_.set_timer(kPointerTimer, std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
    }
    return shell_.take_pointer(shell::PointerKind::Move, x, y, 0);
}

void SessionInput::capture() {
    grabs_.grab_pointer();
    captured_ = true;
}

void SessionInput::release_capture() {
    grabs_.ungrab_pointer();
    captured_ = false;
}

std::int64_t SessionInput::clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(runtime::now().time_since_epoch()).count();
}

void SessionInput::apply_pointer_mode(bool relative) {
    state_.relative = relative;
    if (relative) {
        state_.menu_button_hover = false;
        if (!raw_ && !raw_failed_) {
            auto opened = options_.open_raw_motion();
            if (!opened) {
                raw_failed_ = true;  // logged once; the pointer still goes relative, without motion
                log::warn(kLog, "raw mouse input: {}", opened.error().chain_text());
            } else {
                raw_ = std::move(*opened);
                raw_watch_ = grabs_.watch_readable(raw_->fd(), [this] { on_raw_motion(); });
            }
        }
        if (raw_) {
            // A pointer grab of the window's own would keep the pin's grab from starting.
            if (captured_) release_capture();
            pinned_at_ = pointer_now().value_or(std::pair{0.0, 0.0});
            auto pinned = raw_->pin_pointer();
            if (!pinned) log::warn(kLog, "raw mouse input: {}", pinned.error().chain_text());
            pinned_ = pinned.has_value();
        }
    } else if (raw_) {
        raw_->release_pointer();
        pinned_ = false;
    }
    update_local_cursor(true);
}

void SessionInput::on_raw_motion() {
    if (!raw_) return;
    input::feed_raw_motion(*raw_, pointer_);
    if (pinned_) {
        input::feed_raw_buttons(*raw_, pointer_, pinned_at_);
    } else {
        (void)raw_->take_buttons();
    }
}

void SessionInput::update_local_cursor(bool always) {
    CursorShape shape = CursorShape::Arrow;
    if (state_.relative) {
        shape = CursorShape::Hidden;
    } else if (const auto at = pointer_now()) {
        const bool over_video = video_area().contains(at->first, at->second) && !state_.menu_button_hover;
        if (over_video && !state_.page_focus) {
            if (state_.host_draws_cursor && is_foreground()) {
                shape = CursorShape::Hidden;
            } else if (state_.remote_cursor) {
                std::lock_guard guard(state_.cursor_lock);
                if (state_.host_cursor) shape = CursorShape::Host;
            }
        }
    }
    if (!always && cursor_ == shape) return;
    cursor_ = shape;
    if (shape == CursorShape::Hidden) {
        window_.hide_cursor(true);
    } else if (shape == CursorShape::Host) {
        std::lock_guard guard(state_.cursor_lock);
        if (state_.host_cursor) window_.set_cursor(state_.host_cursor->image, state_.host_cursor->hot_x, state_.host_cursor->hot_y);
    } else {
        window_.hide_cursor(false);
    }
}

}  // namespace quillmarsh::viewer::window
