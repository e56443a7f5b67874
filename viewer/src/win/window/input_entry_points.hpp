#pragma once

// Where the window hands its keyboard and pointer to the input side, and what it asks of it. The input
// side fills these in; until then the window sends nothing.

#include <cstdint>
#include <functional>

#include "quillmarsh/platform/main_window.hpp"
#include "shell/window_ops.hpp"

namespace quillmarsh::viewer::window {

struct InputEntryPoints {
    std::function<void(const platform::window::event::Key&)> key = [](const auto&) {};
    // Absolute: client pixels.
    std::function<void(const platform::window::event::PointerMotion&)> pointer_motion = [](const auto&) {};
    std::function<void(const platform::window::event::PointerButton&)> pointer_button = [](const auto&) {};
    std::function<void(const platform::window::event::Scroll&)> scroll = [](const auto&) {};
    // The page's pointer (client pixels, DOM button numbers) and wheel (DOM wheel units).
    std::function<void(shell::PointerKind, double, double, std::uint16_t)> page_pointer = [](shell::PointerKind, double, double,
                                                                                            std::uint16_t) {};
    std::function<void(double, double)> page_wheel = [](double, double) {};
    // The user let go of the pointer: no automatic relative mode until a click in the video.
    std::function<void()> release_pointer = [] {};
    // Key-ups for every held key and button-ups for every held button.
    std::function<void()> release_all_keys = [] {};
    // Button-ups for every held button only.
    std::function<void()> release_all_buttons = [] {};
    // The releases of every held key and button go to the host, and the window still holds them:
    // the host let go of what it held when the connection was restored.
    std::function<void()> resend_held_releases = [] {};
    // Key-ups for the eight modifier codes, before their mapping changes.
    std::function<void()> release_modifier_keys = [] {};
    // The pointer mode and cursor follow the window's state again.
    std::function<void()> refresh_window_state = [] {};
    std::function<void()> update_local_cursor = [] {};
    std::function<void(bool)> set_keyboard_hook = [](bool) {};
    std::function<void(bool)> set_relative_pointer = [](bool) {};
    // Whether either Alt key is held now.
    std::function<bool()> alt_held = [] { return false; };
    // The sound and controller threads of a session window.
    std::function<void()> start_audio = [] {};
    std::function<void()> start_gamepads = [] {};
};

}  // namespace quillmarsh::viewer::window
