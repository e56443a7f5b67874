#pragma once

// What the user asked for on the web page: the `action` of a page message, tag "name".

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::viewer::bridge {

namespace clipboard {
struct Text {
    std::string text;
};
struct Png {
    std::string base64;
};
}  // namespace clipboard

// Clipboard contents from the page, tag "mime".
using ClipboardPayload = std::variant<clipboard::Text, clipboard::Png>;

enum class PointerKind { Move, Down, Up };

namespace action {
// The kinds without members; the number is the kind's position.
template <int N>
struct Plain {};

struct Zoom {
    double factor = 0, x = 0, y = 0;
};
struct SetZoom {
    double zoom = 0;
};
using ZoomReset = Plain<2>;
struct PanView {
    bool on = false;
};
struct Pan {
    double dx = 0, dy = 0;
};
using Disconnect = Plain<5>;
using Reconnect = Plain<6>;
using BackToComputers = Plain<7>;
struct Input {
    json::Value input;  // read as an input message by the bridge afterwards
};
using Close = Plain<9>;
using Fullscreen = Plain<10>;
using OpenSystemKeySettings = Plain<11>;
using ReleaseMouse = Plain<12>;
using FocusStream = Plain<13>;
using FocusUi = Plain<14>;
using ReleaseKeys = Plain<15>;
struct Keys {
    std::vector<std::string> codes;
};
struct PasteText {
    std::string text;
};
using ReceiveClipboard = Plain<18>;
struct CopyHere {
    ClipboardPayload payload;
};
using ChooseFiles = Plain<20>;
struct ReceiveFile {
    std::uint64_t index = 0;
};
using ReceiveAll = Plain<22>;
struct CancelTransfer {
    std::optional<std::uint32_t> id;
};
using ShowReceivedFile = Plain<24>;
struct OpenUrl {
    std::string url;
};
using Update = Plain<26>;
struct Pointer {
    PointerKind kind = PointerKind::Move;
    double x = 0, y = 0;
    std::int16_t button = -1;
};
struct Wheel {
    double x = 0, y = 0, dx = 0, dy = 0;
};
using SignIn = Plain<29>;
using CancelSignIn = Plain<30>;
using SignOut = Plain<31>;
using RefreshHome = Plain<32>;
struct Connect {
    std::string device;
};
}  // namespace action

using Action = std::variant<action::Zoom, action::SetZoom, action::ZoomReset, action::PanView, action::Pan,
                            action::Disconnect, action::Reconnect, action::BackToComputers, action::Input, action::Close,
                            action::Fullscreen, action::OpenSystemKeySettings, action::ReleaseMouse, action::FocusStream,
                            action::FocusUi, action::ReleaseKeys, action::Keys, action::PasteText, action::ReceiveClipboard,
                            action::CopyHere, action::ChooseFiles, action::ReceiveFile, action::ReceiveAll,
                            action::CancelTransfer, action::ShowReceivedFile, action::OpenUrl, action::Update,
                            action::Pointer, action::Wheel, action::SignIn, action::CancelSignIn, action::SignOut,
                            action::RefreshHome, action::Connect>;

// An integer from 0 to 2^64-1, named "usize" in errors.
json::Status read_usize(const json::Value& value, std::uint64_t& out, const json::ReadContext& ctx);

}  // namespace quillmarsh::viewer::bridge

namespace quillmarsh::json {

namespace bridge_records = viewer::bridge;

template <>
struct Record<bridge_records::clipboard::Text> {
    static constexpr std::string_view name = "Text";
    static constexpr auto members = std::tuple{member("text", &bridge_records::clipboard::Text::text)};
};
template <>
struct Record<bridge_records::clipboard::Png> {
    static constexpr std::string_view name = "Png";
    static constexpr auto members = std::tuple{member("base64", &bridge_records::clipboard::Png::base64)};
};
template <>
struct Enum<bridge_records::ClipboardPayload> {
    static constexpr std::string_view name = "ClipboardPayload";
    static constexpr std::string_view tag = "mime";
    static constexpr std::array<std::string_view, 2> tags{"text/plain", "image/png"};
    static constexpr bool integer_tags_always = true;
};
template <>
struct Names<bridge_records::PointerKind> {
    using K = bridge_records::PointerKind;
    static constexpr std::array<std::pair<K, std::string_view>, 3> names{
        {{K::Move, "move"}, {K::Down, "down"}, {K::Up, "up"}}};
};

template <int N>
struct Record<bridge_records::action::Plain<N>> {
    static constexpr std::string_view name = "";
    static constexpr auto members = std::tuple{};
};

#define QUILLMARSH_ACTION_RECORD(Kind, ...)                 \
    template <>                                             \
    struct Record<bridge_records::action::Kind> {           \
        using A = bridge_records::action::Kind;             \
        static constexpr std::string_view name = #Kind;     \
        static constexpr auto members = std::tuple{__VA_ARGS__}; \
    };

QUILLMARSH_ACTION_RECORD(Zoom, member("factor", &A::factor), member("x", &A::x), member("y", &A::y))
QUILLMARSH_ACTION_RECORD(SetZoom, member("zoom", &A::zoom))
QUILLMARSH_ACTION_RECORD(PanView, member("on", &A::on))
QUILLMARSH_ACTION_RECORD(Pan, member("dx", &A::dx), member("dy", &A::dy))
QUILLMARSH_ACTION_RECORD(Input, member("input", &A::input))
QUILLMARSH_ACTION_RECORD(Keys, member("codes", &A::codes))
QUILLMARSH_ACTION_RECORD(PasteText, member("text", &A::text))
QUILLMARSH_ACTION_RECORD(CopyHere, member("payload", &A::payload))
QUILLMARSH_ACTION_RECORD(ReceiveFile, member("index", &A::index).read_with(&bridge_records::read_usize))
QUILLMARSH_ACTION_RECORD(CancelTransfer, member("id", &A::id))
QUILLMARSH_ACTION_RECORD(OpenUrl, member("url", &A::url))
QUILLMARSH_ACTION_RECORD(Pointer, member("kind", &A::kind), member("x", &A::x), member("y", &A::y),
                         member("button", &A::button, kDefaulted))
QUILLMARSH_ACTION_RECORD(Wheel, member("x", &A::x), member("y", &A::y), member("dx", &A::dx), member("dy", &A::dy))
QUILLMARSH_ACTION_RECORD(Connect, member("device", &A::device))

#undef QUILLMARSH_ACTION_RECORD

template <>
struct Enum<bridge_records::Action> {
    static constexpr std::string_view name = "Action";
    static constexpr std::string_view tag = "name";
    static constexpr std::array<std::string_view, 34> tags{
        "zoom",         "setZoom",     "zoomReset",       "panView",    "pan",          "disconnect",
        "reconnect",    "backToComputers", "input",       "close",      "fullscreen",   "openSystemKeySettings",
        "releaseMouse", "focusStream", "focusUi",         "releaseKeys", "keys",        "pasteText",
        "receiveClipboard", "copyHere", "chooseFiles",    "receiveFile", "receiveAll",  "cancelTransfer",
        "showReceivedFile", "openUrl", "update",          "pointer",    "wheel",        "signIn",
        "cancelSignIn", "signOut",     "refreshHome",     "connect"};
    static constexpr bool integer_tags_always = true;
};

}  // namespace quillmarsh::json
