#include "quillmarsh/records/input_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmarsh::records {

bool input_within_bounds(const InputMessage& message) {
    if (auto down = std::get_if<input::MouseDown>(&message)) return down->b <= 4;
    if (auto up = std::get_if<input::MouseUp>(&message)) return up->b <= 4;
    if (auto key = std::get_if<input::KeyDown>(&message)) return key->code.size() <= 64 && key->key.size() <= 64;
    if (auto key = std::get_if<input::KeyUp>(&message)) return key->code.size() <= 64 && key->key.size() <= 64;
    if (auto pad = std::get_if<input::Gamepad>(&message)) {
        return pad->b.size() <= 32 && pad->a.size() <= 16 && (!pad->k || pad->k->size() <= 8);
    }
    return true;
}

namespace {

std::int32_t along(double fraction, std::int32_t origin, std::uint32_t extent) {
    double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    double span = extent > 0 ? static_cast<double>(extent - 1) : 0.0;
    return origin + static_cast<std::int32_t>(std::round(f * span));
}

}  // namespace

Pixel pointer_pixel(double x, double y, const PixelArea& area) {
    return Pixel{along(x, area.left, area.width), along(y, area.top, area.height)};
}

std::optional<Pixel> button_pixel(double x, double y, const PixelArea& area) {
    if (!(x >= 0) || !(y >= 0)) return std::nullopt;
    return pointer_pixel(x, y, area);
}

Result<std::pair<std::int32_t, std::int32_t>> RelativeMotion::add(double dx, double dy) {
    double sum_x = rest_x_ + dx;
    double sum_y = rest_y_ + dy;
    double move_x = std::round(sum_x);
    double move_y = std::round(sum_y);
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (!(move_x >= low && move_x <= high && move_y >= low && move_y <= high)) return fail("invalid mouse delta", ErrorKind::InvalidData);
    rest_x_ = sum_x - move_x;
    rest_y_ = sum_y - move_y;
    return std::pair{static_cast<std::int32_t>(move_x), static_cast<std::int32_t>(move_y)};
}

WheelNotches::Turn WheelNotches::add(double dx, double dy) {
    auto notches = [](double& rest, double distance) {
        double sum = rest + (std::isfinite(distance) ? distance / 40.0 : 0.0);
        double whole = std::trunc(sum);
        whole = std::clamp(whole, -1e7, 1e7);
        rest = sum - std::trunc(sum);
        return static_cast<std::int32_t>(whole) * 120;
    };
    Turn turn;
    turn.horizontal = notches(rest_x_, dx);
    turn.vertical = notches(rest_y_, dy);
    return turn;
}

std::optional<char32_t> fallback_character(std::string_view key) {
    if (key.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (key.size() != length) return std::nullopt;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (control) return std::nullopt;
    return cp;
}

}  // namespace quillmarsh::records
