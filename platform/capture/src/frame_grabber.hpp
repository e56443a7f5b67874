#pragma once

// What a capture thread reads its frames from: the X display or a simulated screen.

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "quillmarsh/platform/screen_capture.hpp"

namespace quillmarsh::platform::screen_capture {

struct Grabbed {
    const d3d11::Texture* texture;
    std::optional<std::int64_t> system_relative_time;
};
struct Woken {};
struct ScreenClosed {};
using GrabResult = std::variant<Grabbed, Woken, ScreenClosed>;

class FrameGrabber {
public:
    virtual ~FrameGrabber() = default;
    // Waits for the next frame, not before `not_before`, or for the wake-up descriptor.
    virtual Result<GrabResult> next(int wake_fd, std::chrono::steady_clock::time_point not_before) = 0;
};

Result<std::unique_ptr<FrameGrabber>> open_x_grabber(const CaptureSettings& settings);
// The installed simulated screen for the rectangle; none when no simulated screens are installed.
std::optional<Result<std::unique_ptr<FrameGrabber>>> open_simulated_grabber(const CaptureSettings& settings);

}  // namespace quillmarsh::platform::screen_capture
