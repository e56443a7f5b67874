#pragma once

// SendInput with its INPUT records. With an X display (DISPLAY) the events go through XTest;
// without one the simulated machine records them.

#include <cstdint>
#include <span>

namespace quillmarsh::platform {

inline constexpr std::uint32_t kInputMouse = 0;
inline constexpr std::uint32_t kInputKeyboard = 1;

// KEYBDINPUT dwFlags.
inline constexpr std::uint32_t kKeyEventExtendedKey = 0x1;
inline constexpr std::uint32_t kKeyEventKeyUp = 0x2;
inline constexpr std::uint32_t kKeyEventUnicode = 0x4;
inline constexpr std::uint32_t kKeyEventScanCode = 0x8;

// MOUSEINPUT dwFlags.
inline constexpr std::uint32_t kMouseEventMove = 0x1;
inline constexpr std::uint32_t kMouseEventLeftDown = 0x2;
inline constexpr std::uint32_t kMouseEventLeftUp = 0x4;
inline constexpr std::uint32_t kMouseEventRightDown = 0x8;
inline constexpr std::uint32_t kMouseEventRightUp = 0x10;
inline constexpr std::uint32_t kMouseEventMiddleDown = 0x20;
inline constexpr std::uint32_t kMouseEventMiddleUp = 0x40;
inline constexpr std::uint32_t kMouseEventXDown = 0x80;
inline constexpr std::uint32_t kMouseEventXUp = 0x100;
inline constexpr std::uint32_t kMouseEventWheel = 0x800;
inline constexpr std::uint32_t kMouseEventHorizontalWheel = 0x1000;
inline constexpr std::uint32_t kMouseEventMoveNoCoalesce = 0x2000;
inline constexpr std::uint32_t kMouseEventVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseEventAbsolute = 0x8000;

struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extra_info = 0;
};

struct KeyboardInput {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extra_info = 0;
};

struct Input {
    std::uint32_t type = kInputKeyboard;
    MouseInput mouse;
    KeyboardInput keyboard;
};

// Injects the records in order; the number injected.
std::uint32_t send_input(std::span<const Input> inputs);

}  // namespace quillmarsh::platform
