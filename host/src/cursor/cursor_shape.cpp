#include "cursor/cursor_shape.hpp"

#include <algorithm>

#include "quillmarsh/png/png.hpp"
#include "quillmarsh/platform/cursor.hpp"

namespace quillmarsh::host::cursor {

namespace platform_cursor = platform::cursor;

namespace {

std::uint64_t identity_of(std::uint64_t handle) {
    std::uint64_t z = handle + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

std::optional<Pixels> color_pixels(const platform_cursor::IconInfo& icon) {
    auto color = platform_cursor::read_bitmap(*icon.color);
    if (!color) return std::nullopt;
    Pixels out{color->width, color->height, std::move(color->pixels)};
    const std::size_t count = std::size_t{out.width} * out.height;
    bool has_alpha = false;
    for (std::size_t i = 0; i < count && !has_alpha; ++i) has_alpha = out.rgba[i * 4 + 3] != 0;
    if (!has_alpha) {
        std::optional<platform_cursor::Bitmap> mask;
        if (icon.mask) mask = platform_cursor::read_bitmap(*icon.mask);
        for (std::size_t i = 0; i < count; ++i) {
            const bool opaque = !mask || i * 4 >= mask->pixels.size() || mask->pixels[i * 4] == 0;
            out.rgba[i * 4 + 3] = opaque ? 255 : 0;
        }
    }
    for (std::size_t i = 0; i < count; ++i) std::swap(out.rgba[i * 4], out.rgba[i * 4 + 2]);
    return out;
}

void delete_bitmaps(const platform_cursor::IconInfo& icon) {
    if (icon.color) platform_cursor::delete_bitmap(*icon.color);
    if (icon.mask) platform_cursor::delete_bitmap(*icon.mask);
}

std::optional<CursorShape> shape_of(const platform_cursor::IconInfo& icon, CursorShape shape,
                                    std::optional<std::uint64_t> last_sent, double scale) {
    shape.hot_x = icon.hot_x / scale;
    shape.hot_y = icon.hot_y / scale;
    if (last_sent && *last_sent == shape.identity) return shape;
    std::optional<Pixels> pixels;
    if (icon.color) {
        pixels = color_pixels(icon);
    } else if (icon.mask) {
        if (auto mask = platform_cursor::read_bitmap(*icon.mask)) {
            pixels = Pixels{mask->width, mask->height / 2, monochrome_to_rgba(mask->pixels, mask->width, mask->height / 2)};
        }
    }
    if (!pixels) return std::nullopt;
    auto png = quillmarsh::png::encode_rgba(pixels->width, pixels->height, pixels->rgba);
    if (!png) return std::nullopt;
    shape.png = std::move(*png);
    shape.width = pixels->width / scale;
    shape.height = pixels->height / scale;
    return shape;
}

}  // namespace

std::vector<std::uint8_t> monochrome_to_rgba(const std::vector<std::uint8_t>& mask, std::uint32_t width,
                                             std::uint32_t height) {
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint8_t> out(count * 4);
    if (mask.size() < count * 8) return out;
    for (std::size_t i = 0; i < count; ++i) {
        const bool a = mask[i * 4] == 0;
        const bool x = mask[(count + i) * 4] != 0;
        const std::uint8_t colour = a && x ? 255 : 0;
        out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = colour;
        out[i * 4 + 3] = a || x ? 255 : 0;
    }
    return out;
}

std::optional<CursorShape> read_cursor_shape(std::optional<std::uint64_t> last_sent) {
    auto info = platform_cursor::get_cursor_info();
    if (!info) return std::nullopt;
    if (info->handle == 0) return CursorShape{.visible = false};
    CursorShape shape{.identity = identity_of(info->handle), .visible = info->showing};
    auto icon = platform_cursor::get_icon_info(info->handle);
    if (!icon) return std::nullopt;
    const std::int32_t dpi = platform_cursor::screen_logical_dpi();
    const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
    auto result = shape_of(*icon, std::move(shape), last_sent, scale);
    delete_bitmaps(*icon);
    return result;
}

}  // namespace quillmarsh::host::cursor
