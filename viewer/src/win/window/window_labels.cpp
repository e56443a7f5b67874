#include "win/window/window_labels.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quillmarsh::viewer::window {

std::string viewer_display_text(const records::ViewerDisplay& d) {
    // A whole scale keeps its fractional part ("1.0").
    std::string scale = fmt::format("{}", d.scale);
    if (std::isfinite(d.scale) && scale.find_first_of(".eE") == std::string::npos) scale += ".0";
    return fmt::format("ViewerDisplay {{ width: {}, height: {}, scale: {}, refresh: {} }}", d.width, d.height, scale,
                       d.refresh);
}

std::vector<std::string> display_label(const std::vector<records::MonitorInfo>& displays) {
    std::vector<std::string> labels;
    labels.reserve(displays.size());
    for (const auto& d : displays) {
        labels.push_back(fmt::format("{} {} \u00d7 {}", d.name.empty() ? "Display" : d.name, d.width, d.height));
    }
    return labels;
}

}  // namespace quillmarsh::viewer::window
