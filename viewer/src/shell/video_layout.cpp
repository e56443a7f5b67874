#include <cmath>

#include "displays/display_choice.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

constexpr double kMaxHeight = 2160;

}  // namespace

VideoLayout ShellState::layout_video(Pair window_size, Pair video_size, double dpi_scale) {
    if (!std::isfinite(dpi_scale) || !(dpi_scale > 0)) dpi_scale = 1;
    VideoLayout out;
    bridge::ViewState before;
    {
        std::lock_guard held(state_lock_);
        before = shell::view_state(state_.view);
        std::optional<Pair> display;
        if (!state_.displays.empty()) {
            const json::Value* monitor = state_.settings.find("monitor");
            auto choice = monitor ? displays::parse_display_choice(*monitor) : std::nullopt;
            const records::MonitorInfo* picked = &state_.displays.front();
            if (choice && choice->mode == displays::DisplayChoice::Mode::All && all_displays_choice(state_.displays, state_.stream.all_displays)) {
                auto size = displays::composite_display_size(state_.displays);
                display = Pair{static_cast<double>(size->first), static_cast<double>(size->second)};
            } else if (choice && choice->mode == displays::DisplayChoice::Mode::One) {
                for (const auto& d : state_.displays)
                    if (d.index == choice->index) picked = &d;
            }
            if (!display) display = Pair{static_cast<double>(picked->width), static_cast<double>(picked->height)};
        }
        double target = kMaxHeight;
        const json::Value* resolution = state_.settings.find("resolution");
        if (resolution && resolution->as_unsigned()) {
            target = std::min(static_cast<double>(*resolution->as_unsigned()), kMaxHeight);
        } else if (!(resolution && resolution->as_string() && *resolution->as_string() == "native") && state_.screen) {
            const double screen = std::round(state_.screen->height * state_.screen->scale);
            if (screen >= 360 && screen <= 2159) target = screen;
        }
        std::optional<Pair> stream;
        if (display && display->width > 0 && display->height > 0) {
            const double height = std::min(target, display->height);
            stream = Pair{std::round(display->width * height / display->height), height};
            out.stream_size = std::pair{static_cast<std::uint32_t>(stream->width), static_cast<std::uint32_t>(stream->height)};
        }
        view_relayout(state_.view, {stream, {window_size.width / dpi_scale, window_size.height / dpi_scale}, video_size, dpi_scale});
        const View& v = state_.view;
        const double unit = state_.layout_known ? dpi_scale : 1;
        const Pair video = (v.video.width > 0 && v.video.height > 0) ? v.video : Pair{16, 9};
        const double fit = std::min(v.window.width / video.width, v.window.height / video.height);
        const double w = video.width * fit * v.zoom, h = video.height * fit * v.zoom;
        out.video = {(v.pan_x + (v.window.width - w) / 2) * unit, (v.pan_y + (v.window.height - h) / 2) * unit, w * unit, h * unit};
    }
    post_view_if_changed(before);
    return out;
}

}  // namespace quillmarsh::viewer::shell
