#include "xtest_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace quillmarsh::platform::x11 {
namespace {

constexpr std::pair<std::uint16_t, std::string_view> kKeyNames[] = {
    {0x01, "ESC"},  {0x02, "AE01"}, {0x03, "AE02"}, {0x04, "AE03"}, {0x05, "AE04"}, {0x06, "AE05"},
    {0x07, "AE06"}, {0x08, "AE07"}, {0x09, "AE08"}, {0x0A, "AE09"}, {0x0B, "AE10"}, {0x0C, "AE11"},
    {0x0D, "AE12"}, {0x0E, "BKSP"}, {0x0F, "TAB"},  {0x10, "AD01"}, {0x11, "AD02"}, {0x12, "AD03"},
    {0x13, "AD04"}, {0x14, "AD05"}, {0x15, "AD06"}, {0x16, "AD07"}, {0x17, "AD08"}, {0x18, "AD09"},
    {0x19, "AD10"}, {0x1A, "AD11"}, {0x1B, "AD12"}, {0x1C, "RTRN"}, {0x1D, "LCTL"}, {0x1E, "AC01"},
    {0x1F, "AC02"}, {0x20, "AC03"}, {0x21, "AC04"}, {0x22, "AC05"}, {0x23, "AC06"}, {0x24, "AC07"},
    {0x25, "AC08"}, {0x26, "AC09"}, {0x27, "AC10"}, {0x28, "AC11"}, {0x29, "TLDE"}, {0x2A, "LFSH"},
    {0x2B, "BKSL"}, {0x2C, "AB01"}, {0x2D, "AB02"}, {0x2E, "AB03"}, {0x2F, "AB04"}, {0x30, "AB05"},
    {0x31, "AB06"}, {0x32, "AB07"}, {0x33, "AB08"}, {0x34, "AB09"}, {0x35, "AB10"}, {0x36, "RTSH"},
    {0x37, "KPMU"}, {0x38, "LALT"}, {0x39, "SPCE"}, {0x3A, "CAPS"}, {0x3B, "FK01"}, {0x3C, "FK02"},
    {0x3D, "FK03"}, {0x3E, "FK04"}, {0x3F, "FK05"}, {0x40, "FK06"}, {0x41, "FK07"}, {0x42, "FK08"},
    {0x43, "FK09"}, {0x44, "FK10"}, {0x45, "NMLK"}, {0x46, "SCLK"}, {0x47, "KP7"},  {0x48, "KP8"},
    {0x49, "KP9"},  {0x4A, "KPSU"}, {0x4B, "KP4"},  {0x4C, "KP5"},  {0x4D, "KP6"},  {0x4E, "KPAD"},
    {0x4F, "KP1"},  {0x50, "KP2"},  {0x51, "KP3"},  {0x52, "KP0"},  {0x53, "KPDL"}, {0x56, "LSGT"},
    {0x57, "FK11"}, {0x58, "FK12"}, {0x64, "FK13"}, {0x65, "FK14"}, {0x66, "FK15"}, {0x67, "FK16"},
    {0x68, "FK17"}, {0x69, "FK18"}, {0x6A, "FK19"}, {0x6B, "FK20"}, {0x6C, "FK21"}, {0x6D, "FK22"},
    {0x6E, "FK23"}, {0x73, "AB11"}, {0x76, "FK24"}, {0x79, "HENK"}, {0x7B, "MUHE"}, {0x7D, "AE13"},
    {0xE01C, "KPEN"}, {0xE01D, "RCTL"}, {0xE035, "KPDV"}, {0xE037, "PRSC"}, {0xE038, "RALT"},
    {0xE045, "NMLK"}, {0xE047, "HOME"}, {0xE048, "UP"},   {0xE049, "PGUP"}, {0xE04B, "LEFT"},
    {0xE04D, "RGHT"}, {0xE04F, "END"},  {0xE050, "DOWN"}, {0xE051, "PGDN"}, {0xE052, "INS"},
    {0xE053, "DELE"}, {0xE05B, "LWIN"}, {0xE05C, "RWIN"}, {0xE05D, "COMP"}};

}  // namespace

std::string_view xkb_key_name(std::uint16_t scan) {
    for (const auto& [code, name] : kKeyNames) {
        if (code == scan) return name;
    }
    return {};
}

KeySym keysym_of_virtual_key(std::uint16_t vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    switch (vk) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0D: return XK_Return;
        case 0x10: case 0xA0: return XK_Shift_L;
        case 0xA1: return XK_Shift_R;
        case 0x11: case 0xA2: return XK_Control_L;
        case 0xA3: return XK_Control_R;
        case 0x12: case 0xA4: return XK_Alt_L;
        case 0xA5: return XK_Alt_R;
        case 0x14: return XK_Caps_Lock;
        case 0x1B: return XK_Escape;
        case 0x20: return XK_space;
        case 0x21: return XK_Prior;
        case 0x22: return XK_Next;
        case 0x23: return XK_End;
        case 0x24: return XK_Home;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        case 0x2D: return XK_Insert;
        case 0x2E: return XK_Delete;
        case 0x5B: return XK_Super_L;
        case 0x5C: return XK_Super_R;
        case 0xAD: return XF86XK_AudioMute;
        case 0xAE: return XF86XK_AudioLowerVolume;
        case 0xAF: return XF86XK_AudioRaiseVolume;
        case 0xB0: return XF86XK_AudioNext;
        case 0xB1: return XF86XK_AudioPrev;
        case 0xB2: return XF86XK_AudioStop;
        case 0xB3: return XF86XK_AudioPlay;
        case 0xBA: return XK_semicolon;
        case 0xBB: return XK_equal;
        case 0xBC: return XK_comma;
        case 0xBD: return XK_minus;
        case 0xBE: return XK_period;
        case 0xBF: return XK_slash;
        case 0xC0: return XK_grave;
        case 0xDB: return XK_bracketleft;
        case 0xDC: return XK_backslash;
        case 0xDD: return XK_bracketright;
        case 0xDE: return XK_apostrophe;
        default: return NoSymbol;
    }
}

}  // namespace quillmarsh::platform::x11
