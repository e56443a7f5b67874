#pragma once

// How the host's picture sits in the window: scaling mode, zoom and pan. Pure; the shell's state lock guards it.

#include <optional>
#include <utility>

#include "bridge/to_ui.hpp"

namespace quillmarsh::viewer::shell {

enum class ScalingMode { Fit = 0, Fill = 1, Native = 2 };

struct Pair {
    double width = 0, height = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct View {
    std::optional<Pair> native_size;
    Pair window{1, 1};
    Pair video{1280, 720};
    double scale = 1;
    bool dragging = false;
    double drag_x = 0, drag_y = 0;
    double zoom = 1;
    double pan_x = 0, pan_y = 0;
    ScalingMode mode = ScalingMode::Fit;
    bool pan_view = false;
    bool manual_zoom = false;
};

struct LayoutInput {
    std::optional<Pair> native_size;
    Pair window;
    Pair video;
    double scale = 1;
};

ScalingMode scaling_mode_from(const json::Value& settings);
double fit_factor(const View& view);
void view_apply_scaling(View& view);
void view_relayout(View& view, const LayoutInput& input);
// False when refused.
bool view_zoom_at(View& view, double factor, double dx, double dy, double x, double y);
bool view_set_zoom(View& view, double zoom);
bridge::ViewState view_state(const View& view);

}  // namespace quillmarsh::viewer::shell
