#include "win/window/host_cursor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/png/png.hpp"

namespace quillmarsh::viewer::window {
namespace {

// A small PNG can declare a huge picture: both limits hold before anything is decoded.
constexpr std::size_t kMostBase64Bytes = 1 << 20;
constexpr std::uint32_t kMostPngSide = 1024;
constexpr std::uint32_t kMostCursorSide = 256;

std::uint32_t clamp_side(double v) { return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, double(kMostCursorSide))); }

std::uint32_t hot_spot(double v) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    return r >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

}  // namespace

std::optional<HostCursor> build_host_cursor(const records::control::Cursor& message, std::uint32_t dpi) {
    if (!message.png || message.png->size() > kMostBase64Bytes) return std::nullopt;
    auto bytes = base64::decode(*message.png);
    if (!bytes) return std::nullopt;
    auto rgba = png::decode_rgba(*bytes, {.side = kMostPngSide, .pixels = std::uint64_t{kMostPngSide} * kMostPngSide},
                                 "cursor picture too large");
    if (!rgba) return std::nullopt;
    const double s = std::max(dpi, 96u) / 96.0;
    std::uint32_t w = rgba->width, h = rgba->height;
    double fx = 1, fy = 1;
    if (message.width > 0 && message.height > 0) {
        w = clamp_side(message.width * s);
        h = clamp_side(message.height * s);
        fx = w / message.width;
        fy = h / message.height;
    } else {
        w = std::min(w, kMostCursorSide);
        h = std::min(h, kMostCursorSide);
    }
    // RGBA bytes are libyuv's ABGR; swapping red and blue gives BGRA (its ARGB), alpha kept.
    std::vector<std::uint8_t> bgra(std::size_t{rgba->width} * rgba->height * 4);
    libyuv::ABGRToARGB(rgba->bytes.data(), static_cast<int>(rgba->width * 4), bgra.data(), static_cast<int>(rgba->width * 4),
                       static_cast<int>(rgba->width), static_cast<int>(rgba->height));
    HostCursor cursor;
    cursor.image = {w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    if (w == rgba->width && h == rgba->height) {
        cursor.image.pixels = std::move(bgra);
    } else {
        libyuv::ARGBScale(bgra.data(), static_cast<int>(rgba->width * 4), static_cast<int>(rgba->width),
                          static_cast<int>(rgba->height), cursor.image.pixels.data(), static_cast<int>(w * 4),
                          static_cast<int>(w), static_cast<int>(h), libyuv::kFilterBilinear);
    }
    cursor.hot_x = hot_spot(message.hot_x * fx);
    cursor.hot_y = hot_spot(message.hot_y * fy);
    return cursor;
}

}  // namespace quillmarsh::viewer::window
