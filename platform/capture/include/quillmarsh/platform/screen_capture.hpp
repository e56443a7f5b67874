#pragma once

// Screen capture of one monitor on a thread of its own. On the X display the thread grabs the
// monitor's rectangle with XShm whenever XDamage reports a change, at most once per minimum
// update interval, optionally with the cursor blended in; a RandR geometry change delivers a
// frame of the new size. Frames are textures of the capture thread's device over the shared
// memory. Tests install a simulated screen instead.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/displays.hpp"
#include "quillmarsh/platform/gpu_device.hpp"

namespace quillmarsh::platform::screen_capture {

struct Frame {
    const d3d11::Texture& texture;  // B8G8R8A8_UNORM, valid during the call
    const d3d11::DevicePair& gpu;   // the capture thread's device
    // 100-nanosecond units on the performance counter's clock; none when it cannot be read.
    std::optional<std::int64_t> system_relative_time;
};

// Runs on the capture thread for every frame; raising `halt` ends the capture without error.
using FrameHandler = std::function<Result<void>(const Frame& frame, bool& halt)>;

struct CaptureSettings {
    displays::Rect monitor;
    bool cursor = true;
    std::chrono::nanoseconds min_update_interval{0};
};

class CaptureThread {
public:
    virtual ~CaptureThread() = default;
    // The thread has ended.
    virtual bool finished() const = 0;
    // Halt flag, wake-up and join; the thread's own error, if it ended with one.
    virtual Result<void> stop() = 0;
};

// Starts the thread and waits up to `start_limit` for its start: the device is created and handed
// to `make_handler` on the thread, then the screen is opened. A start failure is returned; a
// thread that does not answer in time is told to halt and left to end on its own.
Result<std::unique_ptr<CaptureThread>> start_capture_thread(
    CaptureSettings settings, std::function<FrameHandler(const d3d11::DevicePair&)> make_handler,
    std::chrono::milliseconds start_limit);

// The performance counter: the monotonic clock in nanoseconds (frequency 1e9).
std::optional<std::int64_t> query_performance_counter();
inline constexpr std::int64_t kPerformanceFrequency = 1'000'000'000;

// A simulated screen of one monitor for tests: frames pushed here reach the capture thread of
// that monitor's rectangle, in order.
struct SimulatedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t row_pitch = 0;  // 0: width x 4
    std::vector<std::uint8_t> bytes;
    std::optional<std::int64_t> system_relative_time;
};

class SimulatedScreen {
public:
    virtual ~SimulatedScreen() = default;
    virtual void push_frame(SimulatedFrame frame) = 0;
    // The screen's item closes: capture threads end without error.
    virtual void close() = 0;
    // Frames handed to capture threads so far.
    virtual std::uint64_t frames_taken() const = 0;
    // The next capture start fails with this text.
    virtual void fail_next_start(std::string text) = 0;
};

std::shared_ptr<SimulatedScreen> make_simulated_screen(displays::Rect monitor);
// Installs simulated screens for every later capture start (empty: the X display again).
void simulate_screens(std::vector<std::shared_ptr<SimulatedScreen>> screens);

}  // namespace quillmarsh::platform::screen_capture
