#include "input/key_codes.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmarsh::viewer::input {
namespace {

constexpr std::uint32_t kEvdevOffset = 8;

// evdev codes whose set-1 identifier differs from the code itself.
constexpr std::array<std::pair<std::uint16_t, KeyIdentifier>, 40> kEvdevToSet1{{
    {69, 0xE045},  {89, 0x73},    {92, 0x79},    {94, 0x7B},    {96, 0xE01C},  {97, 0xE01D},  {98, 0xE035},
    {99, 0xE037},  {100, 0xE038}, {102, 0xE047}, {103, 0xE048}, {104, 0xE049}, {105, 0xE04B}, {106, 0xE04D},
    {107, 0xE04F}, {108, 0xE050}, {109, 0xE051}, {110, 0xE052}, {111, 0xE053}, {113, 0xE020}, {114, 0xE02E},
    {115, 0xE030}, {117, 0x59},   {119, 0x45},   {124, 0x7D},   {125, 0xE05B}, {126, 0xE05C}, {127, 0xE05D},
    {183, 0x64},   {184, 0x65},   {185, 0x66},   {186, 0x67},   {187, 0x68},   {188, 0x69},   {189, 0x6A},
    {190, 0x6B},   {191, 0x6C},   {192, 0x6D},   {193, 0x6E},   {194, 0x76},
}};

// Identifiers 0x01..0x59 in order; empty where no code exists.
constexpr std::array<std::string_view, 0x5A> kPlainCodes{
    "",           "Escape",       "Digit1",      "Digit2",        "Digit3",       "Digit4",     "Digit5",
    "Digit6",     "Digit7",       "Digit8",      "Digit9",        "Digit0",       "Minus",      "Equal",
    "Backspace",  "Tab",          "KeyQ",        "KeyW",          "KeyE",         "KeyR",       "KeyT",
    "KeyY",       "KeyU",         "KeyI",        "KeyO",          "KeyP",         "BracketLeft", "BracketRight",
    "Enter",      "ControlLeft",  "KeyA",        "KeyS",          "KeyD",         "KeyF",       "KeyG",
    "KeyH",       "KeyJ",         "KeyK",        "KeyL",          "Semicolon",    "Quote",      "Backquote",
    "ShiftLeft",  "Backslash",    "KeyZ",        "KeyX",          "KeyC",         "KeyV",       "KeyB",
    "KeyN",       "KeyM",         "Comma",       "Period",        "Slash",        "ShiftRight", "NumpadMultiply",
    "AltLeft",    "Space",        "CapsLock",    "F1",            "F2",           "F3",         "F4",
    "F5",         "F6",           "F7",          "F8",            "F9",           "F10",        "",
    "ScrollLock", "Numpad7",      "Numpad8",     "Numpad9",       "NumpadSubtract", "Numpad4",  "Numpad5",
    "Numpad6",    "NumpadAdd",    "Numpad1",     "Numpad2",       "Numpad3",      "Numpad0",    "NumpadDecimal",
    "",           "",             "IntlBackslash", "F11",         "F12",          "NumpadEqual",
};

constexpr std::array<std::pair<KeyIdentifier, std::string_view>, 37> kOtherCodes{{
    {0x64, "F13"},           {0x65, "F14"},          {0x66, "F15"},          {0x67, "F16"},        {0x68, "F17"},
    {0x69, "F18"},           {0x6A, "F19"},          {0x6B, "F20"},          {0x6C, "F21"},        {0x6D, "F22"},
    {0x6E, "F23"},           {0x73, "IntlRo"},       {0x76, "F24"},          {0x79, "Convert"},    {0x7B, "NonConvert"},
    {0x7D, "IntlYen"},       {0xE01C, "NumpadEnter"}, {0xE01D, "ControlRight"}, {0xE020, "AudioVolumeMute"},
    {0xE02E, "AudioVolumeDown"}, {0xE030, "AudioVolumeUp"}, {0xE035, "NumpadDivide"}, {0xE037, "PrintScreen"},
    {0xE038, "AltRight"},    {0xE045, "NumLock"},    {0xE047, "Home"},       {0xE048, "ArrowUp"},  {0xE049, "PageUp"},
    {0xE04B, "ArrowLeft"},   {0xE04D, "ArrowRight"}, {0xE04F, "End"},        {0xE050, "ArrowDown"}, {0xE051, "PageDown"},
    {0xE052, "Insert"},      {0xE053, "Delete"},     {0xE05B, "MetaLeft"},   {0xE05C, "MetaRight"},
}};

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 8> kModifierKeycodes{{
    {"ShiftLeft", 50}, {"ShiftRight", 62}, {"ControlLeft", 37}, {"ControlRight", 105},
    {"AltLeft", 64},   {"AltRight", 108},  {"MetaLeft", 133},   {"MetaRight", 134},
}};

}  // namespace

std::optional<KeyIdentifier> identifier_for_keycode(std::uint32_t x_keycode) {
    if (x_keycode < kEvdevOffset) return std::nullopt;
    const std::uint32_t evdev = x_keycode - kEvdevOffset;
    for (const auto& [from, to] : kEvdevToSet1)
        if (from == evdev) return to;
    if ((evdev >= 0x01 && evdev <= 0x53) || (evdev >= 0x56 && evdev <= 0x58)) return static_cast<KeyIdentifier>(evdev);
    return std::nullopt;
}

std::optional<std::string_view> dom_code_for_key(KeyIdentifier identifier) {
    if (identifier < kPlainCodes.size()) {
        if (kPlainCodes[identifier].empty()) return std::nullopt;
        return kPlainCodes[identifier];
    }
    if (identifier == 0xE05D) return "ContextMenu";
    for (const auto& [id, code] : kOtherCodes)
        if (id == identifier) return code;
    return std::nullopt;
}

std::optional<std::uint32_t> held_keycode_for_code(std::string_view code) {
    for (const auto& [name, keycode] : kModifierKeycodes)
        if (name == code) return keycode;
    return std::nullopt;
}

bool is_modifier_code(std::string_view code) { return held_keycode_for_code(code).has_value(); }

}  // namespace quillmarsh::viewer::input
