#include "input/keyboard.hpp"

#include <utility>

#include "input/key_codes.hpp"
#include "input/shell_keys.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::input {
namespace {

constexpr log::Target kLog{"quillmarsh_client::window"};

constexpr KeyIdentifier kEscape = 0x01;
constexpr KeyIdentifier kTab = 0x0F;
constexpr std::uint32_t kEvdevOffset = 8;

records::InputMessage key_message(std::string code, bool down) {
    if (down) return records::input::KeyDown{std::move(code), ""};
    return records::input::KeyUp{std::move(code), ""};
}

// The keys the desktop would act on itself: the Windows and menu keys, Alt+Tab, Alt+Esc, Ctrl+Esc.
bool is_system_key(const KeyEvent& event, std::optional<KeyIdentifier> id, const ModifierState& state) {
    const std::uint32_t evdev = event.keycode >= kEvdevOffset ? event.keycode - kEvdevOffset : 0;
    if (evdev == 125 || evdev == 126 || evdev == 127) return true;
    if (state.alt && (id == kEscape || id == kTab)) return true;
    return id == kEscape && state.ctrl;
}

}  // namespace

KeyOutcome Keyboard::handle_key(const KeyEvent& event) {
    const bool repeat = event.down && held_keycodes_.contains(event.keycode);
    if (event.down) held_keycodes_.insert(event.keycode);
    else held_keycodes_.erase(event.keycode);

    const std::optional<KeyIdentifier> id = identifier_for_keycode(event.keycode);
    const std::optional<std::string_view> code = id ? dom_code_for_key(*id) : std::nullopt;
    const ModifierState state = modifier_state(event.state);

    if (grabbed_ && is_system_key(event, id, state) && !window_.page_holds_keyboard() && window_.is_foreground()) {
        handle_grabbed_system_key(event, code, state);
        return KeyOutcome::Handled;
    }
    if (event.down && id == kEscape && window_.interface_open()) {
        window_.close_interface();
        return KeyOutcome::Handled;
    }
    if (event.down && code) {
        const HotkeyModifiers held{.ctrl = state.ctrl,
                                   .left_alt = window_.key_held(*held_keycode_for_code("AltLeft")),
                                   .shift = state.shift,
                                   .win = state.win,
                                   .right_alt = window_.key_held(*held_keycode_for_code("AltRight"))};
        if (const std::size_t index = match_shell_hotkey(*code, held); index < kNoHotkey) {
            if (!repeat) run_hotkey(index);
            return KeyOutcome::Handled;
        }
    }
    if (window_.interface_open()) return KeyOutcome::Handled;
    if (window_.web_view_has_focus()) return KeyOutcome::PassOn;
    if (event.down && !repeat && !window_.relative_mode() && (code == "KeyC" || code == "KeyV") && state.ctrl &&
        !state.shift && !state.alt && !state.win && window_.session_running()) {
        {
            std::lock_guard pressed_guard(pressed_lock_);
            std::lock_guard repress_guard(repress_lock_);
            for (const std::string& held : pressed_) {
                sender_.send(key_message(held, false));
                repress_.push_back(held);
            }
            pressed_.clear();
        }
        if (code == "KeyV") window_.paste_clipboard();
        else window_.receive_clipboard();
        return KeyOutcome::Handled;
    }
    if (repeat && id == kCapsLockIdentifier) return KeyOutcome::Handled;
    if (!code) return KeyOutcome::Handled;
    if (event.down) repress_held_modifiers(*code);
    send_key(std::string(*code), event.down, state);
    return KeyOutcome::Handled;
}

bool Keyboard::handle_grabbed_system_key(const KeyEvent& event, std::optional<std::string_view> code,
                                         const ModifierState& state) {
    if (window_.interface_open()) {
        if (event.down && code == "Escape") window_.close_interface();
        return true;
    }
    if (!code) return true;
    if (event.down) {
        std::lock_guard guard(pressed_lock_);
        if (pressed_.contains(*code)) return true;  // no auto-repeat for these keys
    }
    send_key(std::string(*code), event.down, state);
    return true;
}

void Keyboard::repress_held_modifiers(std::string_view code) {
    std::vector<std::string> again;
    {
        std::lock_guard guard(repress_lock_);
        again.swap(repress_);
    }
    for (std::string& held : again) {
        const auto keycode = held_keycode_for_code(held);
        if (!keycode || !window_.key_held(*keycode) || held == code) continue;
        std::lock_guard guard(pressed_lock_);
        pressed_.insert(held);
        sender_.send(key_message(held, true));
    }
}

void Keyboard::send_key(const std::string& code, bool down, const ModifierState& state) {
    std::lock_guard guard(pressed_lock_);
    if (!down) {
        if (auto it = pressed_.find(code); it != pressed_.end()) {
            pressed_.erase(it);
            sender_.send(key_message(code, false));
        }
        return;
    }
    const std::vector<std::string> missing = modifiers_missing_remotely(code, state, pressed_);
    for (const std::string& modifier : missing) sender_.send(key_message(modifier, true));
    pressed_.insert(code);
    sender_.send(key_message(code, true));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) sender_.send(key_message(*it, false));
}

std::set<std::string, std::less<>> Keyboard::take_pressed() {
    {
        std::lock_guard guard(repress_lock_);
        repress_.clear();
    }
    std::lock_guard guard(pressed_lock_);
    return std::exchange(pressed_, {});
}

void Keyboard::run_hotkey(std::size_t index) {
    window_.release_held_input();
    window_.run_hotkey_action(index);
}

void Keyboard::set_keyboard_hook(bool on) {
    if (on && grabbed_) {
        window_.set_keyboard_status("active", std::nullopt);
        return;
    }
    if (!on) window_.set_keyboard_status("inactive", std::nullopt);
    if (grabbed_.exchange(false)) window_.ungrab_keyboard();
    if (!on) return;
    if (auto grabbed = window_.grab_keyboard(); !grabbed) {
        log::warn(kLog, "keyboard hook: {}", grabbed.error().chain_text());
        window_.set_keyboard_status("refused", kRefusedReason);
        return;
    }
    grabbed_ = true;
    window_.set_keyboard_status("active", std::nullopt);
}

std::set<std::string, std::less<>> Keyboard::pressed() const {
    std::lock_guard guard(pressed_lock_);
    return pressed_;
}

}  // namespace quillmarsh::viewer::input
