#pragma once

// The host's cursor picture from its `cursor` message: a Base64 PNG, sized for the window's DPI.

#include <cstdint>
#include <optional>

#include "quillmarsh/records/control.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

// None when the picture is missing, damaged or too large to decode.
std::optional<HostCursor> build_host_cursor(const records::control::Cursor& message, std::uint32_t dpi);

}  // namespace quillmarsh::viewer::window
