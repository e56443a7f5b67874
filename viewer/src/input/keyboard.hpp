#pragma once

// The window's keyboard: X key events become key edges for the host. Keeps the keys the host
// believes pressed, so that every key-down gets its key-up, runs the viewer's hot keys, turns
// Ctrl+C and Ctrl+V into clipboard transfers, and while the window is active in full screen grabs
// the keyboard so that the system keys reach the host instead of the local desktop.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_sender.hpp"
#include "input/modifiers.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::input {

// One key press or release as the window's event layer hands it over.
struct KeyEvent {
    std::uint32_t keycode = 0;  // X keycode
    bool down = false;
    std::uint32_t state = 0;  // X modifier bits before the event
};

// What the keyboard needs of the window and the shell.
class KeyboardWindow {
public:
    virtual ~KeyboardWindow() = default;
    virtual bool interface_open() = 0;
    virtual void close_interface() = 0;
    virtual bool web_view_has_focus() = 0;
    // The page covers the window, or holds or is about to take the keyboard focus.
    virtual bool page_holds_keyboard() = 0;
    virtual bool is_foreground() = 0;
    virtual bool relative_mode() = 0;
    virtual bool session_running() = 0;
    // Whether the key is down on the local keyboard now.
    virtual bool key_held(std::uint32_t keycode) = 0;
    // The shell's action for a hot key, then its interface-load step.
    virtual void run_hotkey_action(std::size_t index) = 0;
    virtual void paste_clipboard() = 0;
    virtual void receive_clipboard() = 0;
    // Key-ups for every held key, then button-ups: all the host holds from this window.
    virtual void release_held_input() = 0;
    virtual void set_keyboard_status(std::string_view state, std::optional<std::string_view> reason) = 0;
    virtual Result<void> grab_keyboard() = 0;
    virtual void ungrab_keyboard() = 0;
};

inline constexpr std::string_view kRefusedReason = "Windows could not capture system keys. Leave full screen and try again.";

enum class KeyOutcome {
    Handled,
    PassOn,  // the web view has the focus: the event goes its usual way
};

class Keyboard {
public:
    Keyboard(KeyboardWindow& window, InputSender& sender) : window_(window), sender_(sender) {}

    // On the UI thread, for every key event of the session window.
    KeyOutcome handle_key(const KeyEvent& event);
    void send_key(const std::string& code, bool down, const ModifierState& state);
    // Forgets the held keys and the modifiers waiting to be pressed again; the caller sends the releases.
    std::set<std::string, std::less<>> take_pressed();
    void run_hotkey(std::size_t index);
    // Wanted exactly while the window is active and in full screen.
    void set_keyboard_hook(bool on);
    bool hook_active() const { return grabbed_.load(); }
    std::set<std::string, std::less<>> pressed() const;

private:
    bool handle_grabbed_system_key(const KeyEvent& event, std::optional<std::string_view> code, const ModifierState& state);
    void repress_held_modifiers(std::string_view code);

    KeyboardWindow& window_;
    InputSender& sender_;
    mutable std::mutex pressed_lock_;
    std::set<std::string, std::less<>> pressed_;
    std::mutex repress_lock_;
    std::vector<std::string> repress_;
    std::set<std::uint32_t> held_keycodes_;  // UI thread only: tells repeats apart
    std::atomic<bool> grabbed_{false};
};

}  // namespace quillmarsh::viewer::input
