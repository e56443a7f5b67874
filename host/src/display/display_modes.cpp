#include "display/display_modes.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::host::display {

namespace displays = platform::displays;

DisplayMode mode_of(const displays::DeviceMode& mode) {
    return {mode.bits_per_pixel, mode.width, mode.height, static_cast<double>(mode.frequency)};
}

std::vector<displays::DeviceMode> list_display_modes(const std::string& device) {
    std::vector<displays::DeviceMode> out;
    for (std::uint32_t number = 0;; ++number) {
        auto mode = displays::display_mode(device, number);
        if (!mode) break;
        if ((mode->display_flags & displays::kDmInterlaced) == 0) out.push_back(*mode);
    }
    return out;
}

double mode_score(const DisplayMode& c, double target_width, double target_height, double refresh) {
    const double a = std::log(c.width / target_width);
    const double b = std::log(c.height / target_height);
    const double low_rate = c.refresh > 0 && c.refresh < 50 ? 2.0 : 0.0;
    return std::fabs(a) + std::fabs(b) + 3 * std::fabs(a - b) + std::max(a, 0.0) + std::max(b, 0.0) + low_rate +
           std::fabs(c.refresh - refresh) / 10000;
}

std::optional<DisplayMode> best_mode(const std::vector<DisplayMode>& candidates, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t height_limit, double refresh) {
    const double cap = std::clamp<std::uint32_t>(height_limit, 360, 2160);
    const double s = std::min(1.0, cap / height);
    const double tw = s * width, th = s * height;
    std::optional<DisplayMode> best;
    double best_score = 0;
    for (const auto& c : candidates) {
        if (c.width < 640 || c.height < 360 || c.height > cap) continue;
        const double score = mode_score(c, tw, th, refresh);
        if (!best || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return best;
}

}  // namespace quillmarsh::host::display
