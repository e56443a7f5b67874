#pragma once

// The one-display back-end: a capture thread for one monitor publishing through
// WindowsFrameHandler.

#include <chrono>
#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::host::capture {

// How long a start waits for the capture thread, and for its GPU context.
inline constexpr std::chrono::seconds kCaptureThreadStartLimit{10};
inline constexpr std::chrono::seconds kGpuContextLimit{5};

// The minimum update interval of one display: for GPU pictures min(p / 2, 5 ms), else 0.9 p.
std::chrono::nanoseconds min_update_interval(std::uint32_t frame_rate, bool gpu_pictures);

struct OneDisplayPlan {
    platform::displays::Rect monitor;
    PictureSize source;
    PictureSize picture;
};

Result<std::unique_ptr<CaptureSource>> start_windows_capture(const CaptureOptions& options, const OneDisplayPlan& plan);

}  // namespace quillmarsh::host::capture
