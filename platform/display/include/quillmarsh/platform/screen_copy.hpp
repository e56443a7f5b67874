#pragma once

// The GDI copy of a screen area into a top-down BGRX picture: BitBlt when the picture has the
// area's size, StretchBlt with HALFTONE otherwise. Here: XGetImage on the X display (DISPLAY),
// else the simulated machine's virtual screen; scaling is libyuv's box filter.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace quillmarsh::platform {

struct CaptureArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
};

class ScreenCopier {
public:
    virtual ~ScreenCopier() = default;
    // The area as a picture of picture_width * picture_height * 4 bytes, in the copier's own
    // buffer until the next copy; none when it cannot be copied now (outside the screen, the
    // display gone).
    virtual std::optional<std::span<const std::uint8_t>> copy(const CaptureArea& area) = 0;
};

// The copier for this machine; none when the X display cannot be opened.
std::unique_ptr<ScreenCopier> open_screen_copier();

// Scales (or copies) a BGRX area into a BGRX picture.
void scale_picture(const std::uint8_t* source, int source_stride, const CaptureArea& area,
                   std::span<std::uint8_t> picture);

}  // namespace quillmarsh::platform
