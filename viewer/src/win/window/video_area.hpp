#pragma once

// Where the host's picture lies in the session window, as the renderers draw it and the pointer maps
// through it: the shell's view (zoom, pan, scaling) over the client and stream sizes.

#include <optional>

#include "win/render/frame_types.hpp"
#include "win/window/shell.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

// Client pixels; none before the first picture.
std::optional<render::VideoRect> window_video_rect(WindowState& state, Shell& shell);

}  // namespace quillmarsh::viewer::window
