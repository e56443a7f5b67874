#include "capture_area.hpp"

#include <charconv>
#include <limits>

namespace quillmarsh::priority {
namespace {

constexpr std::uint64_t kMaxPixels = 33'177'600;  // 7680 x 4320
constexpr std::uint32_t kMaxSide = 16384;

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

template <class T>
std::optional<T> decimal(const std::string& text) {
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

bool valid_capture_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t dw,
                        std::uint32_t dh) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    return w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide && dw >= 2 && dh >= 2 && dw % 2 == 0 && dh % 2 == 0 &&
           dw <= w && dh <= h && std::uint64_t{dw} * dh <= kMaxPixels && std::int64_t{x} + w <= kMax &&
           std::int64_t{y} + h <= kMax;
}

bool valid_capture_area(const platform::CaptureArea& area) {
    return valid_capture_area(area.x, area.y, area.width, area.height, area.picture_width, area.picture_height);
}

std::optional<platform::CaptureArea> parse_screen_request(std::span<const std::uint8_t, kScreenRequestSize> bytes) {
    if (u32_at(bytes, 0) != kScreenRequestMagic) return std::nullopt;
    platform::CaptureArea area{static_cast<std::int32_t>(u32_at(bytes, 4)), static_cast<std::int32_t>(u32_at(bytes, 8)),
                               u32_at(bytes, 12), u32_at(bytes, 16), u32_at(bytes, 20), u32_at(bytes, 24)};
    if (!valid_capture_area(area)) return std::nullopt;
    return area;
}

std::optional<platform::CaptureArea> parse_screen_helper_arguments(std::span<const std::string> arguments) {
    if (arguments.size() < 6) return std::nullopt;
    auto x = decimal<std::int32_t>(arguments[0]);
    auto y = decimal<std::int32_t>(arguments[1]);
    auto w = decimal<std::uint32_t>(arguments[2]);
    auto h = decimal<std::uint32_t>(arguments[3]);
    auto dw = decimal<std::uint32_t>(arguments[4]);
    auto dh = decimal<std::uint32_t>(arguments[5]);
    if (!x || !y || !w || !h || !dw || !dh) return std::nullopt;
    platform::CaptureArea area{*x, *y, *w, *h, *dw, *dh};
    if (!valid_capture_area(area)) return std::nullopt;
    return area;
}

}  // namespace quillmarsh::priority
