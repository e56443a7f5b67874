#include "session/stream_size.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh::host::session {
namespace {

std::uint32_t clamp_u32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t even(std::uint32_t value) { return value & ~1u; }

struct Size {
    std::uint32_t width, height;
};

Size scaled_to_height(const StreamSize& s, std::uint32_t requested) {
    Size size{s.source_width, s.source_height};
    if (requested != 0 && requested < s.source_height) {
        size.width = clamp_u32(std::round(double(s.source_width) * requested / s.source_height));
        size.height = requested;
    }
    return {even(size.width), even(size.height)};
}

Size equal_area_size(const StreamSize& s, std::uint32_t requested) {
    if (s.source_width < 2 || s.source_height < 2) return {2, 2};
    const double t = std::clamp<double>(requested, 360, 2160);
    const double w = s.source_width, h = s.source_height;
    double r = std::sqrt(t * t * 16.0 / 9.0 / (w * h));
    r = std::min({r, 1.0, 3840.0 / w, 2160.0 / h});
    auto side = [&](double source) {
        const std::uint32_t v = even(clamp_u32(std::floor(source * r + 0.000001)));
        return v < 3 ? 2u : v;
    };
    return {side(w), side(h)};
}

}  // namespace

std::uint32_t StreamSize::full_height(std::uint32_t height_limit) const {
    const Size picture = equal_area ? equal_area_size(*this, height_limit) : scaled_to_height(*this, height_limit);
    if (!limit_4k) return picture.height;
    const double larger = std::max<double>(std::max(picture.width, picture.height), 1);
    const double smaller = std::max<double>(std::min(picture.width, picture.height), 1);
    const double s = std::min({3840.0 / larger, 2160.0 / smaller, 1.0});
    return even(clamp_u32(std::floor(picture.height * s)));
}

bool StreamSize::needs_reconfigure(const std::optional<StreamSize>& size, std::uint32_t fps, std::uint32_t height) {
    if (!size) return true;
    return fps > size->fps || size->full_height(height) != size->height;
}

}  // namespace quillmarsh::host::session
