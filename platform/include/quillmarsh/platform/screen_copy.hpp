#pragma once

// The GDI copy of a screen area into a top-down BGRX picture: BitBlt when the picture has the
// area's size, StretchBlt with HALFTONE otherwise. Here: XGetImage on the X display (DISPLAY),
// else the simulated machine's virtual screen; scaling is libyuv's box filter.

#include <cstdint>
#include <memory>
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
    // Fills `picture` (picture_width * picture_height * 4 bytes); false when the area cannot be
    // copied now (outside the screen, the display gone).
    virtual bool copy(const CaptureArea& area, std::span<std::uint8_t> picture) = 0;
};

// The copier for this machine; none when the X display cannot be opened.
std::unique_ptr<ScreenCopier> open_screen_copier();

// Scales (or copies) a BGRX area into a BGRX picture.
void scale_picture(const std::uint8_t* source, int source_stride, const CaptureArea& area,
                   std::span<std::uint8_t> picture);

}  // namespace quillmarsh::platform
