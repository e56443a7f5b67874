#include "win/window/video_area.hpp"

#include <algorithm>

namespace quillmarsh::viewer::window {

std::optional<render::VideoRect> window_video_rect(WindowState& state, Shell& shell) {
    const auto stream_width = state.stream_width.load(), stream_height = state.stream_height.load();
    if (stream_width == 0 || stream_height == 0) return std::nullopt;
    const double scale = std::max(state.dpi.load(), 96u) / 96.0;
    return shell.layout_video(state.client_width.load(), state.client_height.load(), stream_width, stream_height, scale);
}

}  // namespace quillmarsh::viewer::window
