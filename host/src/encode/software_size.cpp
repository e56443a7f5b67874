#include "encode/software_size.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::host::encode {

namespace {

std::uint32_t scaled_even(std::uint32_t value, double scale) {
    const double scaled = std::clamp(std::floor(value * scale), 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(scaled) & ~1u;
}

}  // namespace

FittingSize software_fitting_size(std::uint32_t width, std::uint32_t height) {
    const double longer = std::max({width, height, 1u});
    const double shorter = std::max(std::min(width, height), 1u);
    const double scale = std::min({3840.0 / longer, 2160.0 / shorter, 1.0});
    return {scaled_even(width, scale), scaled_even(height, scale)};
}

Error software_capture_required() {
    return Error("software encoding needs a smaller capture", ErrorKind::SoftwareCaptureRequired);
}

}  // namespace quillmarsh::host::encode
