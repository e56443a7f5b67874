#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::records {

// The display the viewer's window stands on, in points.
struct ViewerDisplay {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    std::uint32_t refresh = 0;
    friend bool operator==(const ViewerDisplay&, const ViewerDisplay&) = default;
};

struct ViewerWindow {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ViewerWindow&, const ViewerWindow&) = default;
};

// What the viewer asks for and what it is (the `caps` of a hello).
struct ViewerCapabilities {
    std::uint32_t max_fps = 0;
    std::uint32_t max_height = 0;
    std::vector<std::string> codecs;
    std::string user_agent;
    bool local_cursor = false;
    std::optional<ViewerDisplay> display;
    std::optional<ViewerWindow> window;
    friend bool operator==(const ViewerCapabilities&, const ViewerCapabilities&) = default;
};

// One ICE candidate, as the WebRTC candidate initialisation record names it.
struct IceCandidateInit {
    std::string candidate;
    std::optional<std::string> sdp_mid;
    std::optional<std::uint16_t> sdp_m_line_index;
    std::optional<std::string> username_fragment;
    friend bool operator==(const IceCandidateInit&, const IceCandidateInit&) = default;
};

// Loose readings of `display` and `window`: never fail; a value that cannot be interpreted, or is
// out of range, is absent. The host gives up on a repeated member inside; the viewer takes the last.
json::Status read_loose_mode(const json::Value& value, std::optional<ViewerDisplay>& out, const json::ReadContext& ctx);
json::Status read_loose_size(const json::Value& value, std::optional<ViewerWindow>& out, const json::ReadContext& ctx);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Record<records::ViewerDisplay> {
    static constexpr std::string_view name = "Loose";
    static constexpr auto members = std::tuple{
        member("width", &records::ViewerDisplay::width),
        member("height", &records::ViewerDisplay::height),
        member("scale", &records::ViewerDisplay::scale, kDefaulted | kCompactNumber),
        member("refresh", &records::ViewerDisplay::refresh, kDefaulted),
    };
};

template <>
struct Record<records::ViewerWindow> {
    static constexpr std::string_view name = "Loose";
    static constexpr auto members = std::tuple{
        member("width", &records::ViewerWindow::width),
        member("height", &records::ViewerWindow::height),
    };
};

template <>
struct Record<records::ViewerCapabilities> {
    using C = records::ViewerCapabilities;
    static constexpr std::string_view name = "ViewerCapabilities";
    static constexpr auto members = std::tuple{
        member("maxFps", &C::max_fps),
        member("maxHeight", &C::max_height),
        member("codecs", &C::codecs, kDefaulted),
        member("userAgent", &C::user_agent, kDefaulted),
        member("localCursor", &C::local_cursor, kDefaulted),
        member("display", &C::display, kLeftOut).read_with(&records::read_loose_mode),
        member("window", &C::window, kLeftOut).read_with(&records::read_loose_size),
    };
};

template <>
struct Record<records::IceCandidateInit> {
    using C = records::IceCandidateInit;
    static constexpr std::string_view name = "IceCandidateInit";
    static constexpr auto members = std::tuple{
        member("candidate", &C::candidate),
        member("sdpMid", &C::sdp_mid, kLeftOut),
        member("sdpMLineIndex", &C::sdp_m_line_index, kLeftOut),
        member("usernameFragment", &C::username_fragment, kLeftOut),
    };
};

}  // namespace quillmarsh::json
