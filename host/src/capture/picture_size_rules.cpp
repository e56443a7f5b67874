#include "capture/picture_size_rules.hpp"

#include <algorithm>
#include <cmath>

#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::capture {

namespace {

std::uint32_t even(std::uint32_t value) { return value & ~1u; }

std::uint32_t floor_to_u32(double value) { return saturating_round<std::uint32_t>(std::floor(value)); }

}  // namespace

PictureSize one_display_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_height) {
    if (max_height != 0 && height > max_height) {
        const double scaled = static_cast<double>(width) * (static_cast<double>(max_height) / height);
        return {even(saturating_round<std::uint32_t>(scaled)), even(max_height)};
    }
    return {even(width), even(height)};
}

PictureSize all_displays_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_height) {
    if (width < 2 || height < 2) return {2, 2};
    const double budget_height = std::clamp<std::uint32_t>(max_height, 360, 2160);
    const double budget = budget_height * budget_height * 16.0 / 9.0;
    const double w = width;
    const double h = height;
    const double scale = std::min({1.0, std::sqrt(budget / (w * h)), 3840.0 / w, 2160.0 / h});
    return {std::max(2u, even(floor_to_u32(w * scale + 0.000001))),
            std::max(2u, even(floor_to_u32(h * scale + 0.000001)))};
}

PictureSize cpu_picture_size(PictureSize size) {
    const double large = std::max(std::max(size.width, size.height), 1u);
    const double small = std::max(std::min(size.width, size.height), 1u);
    const double factor = std::min({3840.0 / large, 2160.0 / small, 1.0});
    return {even(floor_to_u32(size.width * factor)), even(floor_to_u32(size.height * factor))};
}

PictureSize synthetic_size(std::uint32_t max_height) {
    if (max_height >= 1 && max_height <= 1079) {
        const std::uint32_t width = saturating_round<std::uint32_t>(max_height / 1080.0 * 1920.0);
        // Sides below 2 would leave no room for a picture the encoder can take.
        return {std::max(2u, even(width)), std::max(2u, even(max_height))};
    }
    return {1920, 1080};
}

}  // namespace quillmarsh::host::capture
