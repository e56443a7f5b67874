#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/input.hpp"

// The host's pure rules for acting on input events.
namespace quillmarsh::records {

// Whether the host acts on an event at all: button at most 4, key texts at most 64 bytes,
// at most 32 button and 16 axis values and a kind of at most 8 bytes.
bool input_within_bounds(const InputMessage& message);

struct PixelArea {
    std::int32_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
};
struct Pixel {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
// The target pixel of a position: each fraction held within 0..1, then left + round(x * (width - 1)).
Pixel pointer_pixel(double x, double y, const PixelArea& area);
// Where a button event moves the pointer first: nowhere when either fraction is negative.
std::optional<Pixel> button_pixel(double x, double y, const PixelArea& area);

// Relative movement with its fractional rest carried from event to event.
class RelativeMotion {
public:
    // The whole counts to move by now; "invalid mouse delta" when a sum leaves the 32-bit range.
    Result<std::pair<std::int32_t, std::int32_t>> add(double dx, double dy);

private:
    double rest_x_ = 0, rest_y_ = 0;
};

// Wheel distances (40 to a notch) turned into whole notches of 120 wheel units each.
class WheelNotches {
public:
    struct Turn {
        std::int32_t horizontal = 0, vertical = 0;  // wheel units, multiples of 120
        friend bool operator==(const Turn&, const Turn&) = default;
    };
    Turn add(double dx, double dy);

private:
    double rest_x_ = 0, rest_y_ = 0;
};

// The character typed for a key the host knows no key for: a `key` of one character that is no control character.
std::optional<char32_t> fallback_character(std::string_view key);

}  // namespace quillmarsh::records
