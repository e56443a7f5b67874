#pragma once

// The video thread: access units from the channel become pictures in the window, at once ("instant") or
// paced to the display's refresh ("even"). It survives failures: isolated decode errors, the GPU decoder
// falling back to software, H.265 falling back to H.264, a renderer rebuilt; when nothing works it tells
// the user and drops units until the next connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "pacing/even_motion.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/gpu_device.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/frame_types.hpp"
#include "win/window/access_unit_channel.hpp"
#include "win/window/shell.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::smoothness {
class SmoothnessStats;
}

namespace quillmarsh::viewer::window {

// What the thread draws with: pictures kept in six slots, one selected, drawn on request.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    // The device a GPU decoder decodes on.
    virtual platform::d3d11::DevicePtr device() const = 0;
    virtual bool device_removed() const = 0;
    virtual Result<void> resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual Result<void> upload(const decoder::DecodedPicture& picture, std::size_t slot) = 0;
    virtual void select(std::size_t slot) = 0;
    virtual Result<void> set_handle(const render::HandleOverlay& handle) = 0;
    virtual Result<void> draw(std::optional<render::PixelRect> menu_button, bool even_motion,
                              std::optional<render::VideoRect> video_rect) = 0;
};

class VideoDecoding {
public:
    virtual ~VideoDecoding() = default;
    virtual Result<decoder::DecodeOutput> decode(std::span<const std::uint8_t> annex_b, bool key_frame,
                                                 std::uint32_t rtp_timestamp) = 0;
    virtual void flush() = 0;
};

class VideoPathFactory {
public:
    virtual ~VideoPathFactory() = default;
    virtual Result<std::unique_ptr<VideoOutput>> create_output(std::uint32_t width, std::uint32_t height) = 0;
    // `software`: pictures in memory, not on the output's device. `codec` 0 H.264, 1 H.265.
    virtual Result<std::unique_ptr<VideoDecoding>> open_decoder(VideoOutput& output, std::uint8_t codec, bool software) = 0;
};

struct VideoPathState {
    std::uint32_t decode_failures = 0;
    std::uint32_t restarts = 0;
    bool software = false;
    bool hevc_failed = false;
};

// A run's error; `final` when no further attempt can help.
struct VideoPathError {
    Error error;
    bool final = false;
};

struct VideoThreadContext {
    WindowState& state;
    Shell& shell;
    VideoPathFactory& factory;
    pacing::EvenMotionShared& pacing;
    smoothness::SmoothnessStats* smoothness = nullptr;
    std::function<std::optional<pacing::DisplayTiming>()> display_timing = [] { return std::nullopt; };
    // The video's rectangle in the window; none fits the picture.
    std::function<std::optional<render::VideoRect>()> video_area = [] { return std::nullopt; };
    std::chrono::milliseconds rebuild_pause{200};
};

inline constexpr const char* kGpuDecoderLabel = "Direct3D 11 \u00b7 GPU decoder";
inline constexpr const char* kSoftwareDecoderLabel = "Direct3D 11 \u00b7 software decoder";

// The thread body; returns when the channel closes.
void video_thread_main(AccessUnitChannel& units, VideoThreadContext& context);
// One run with one output; ok when the channel closed.
std::expected<void, VideoPathError> video_thread_loop(AccessUnitChannel& units, VideoThreadContext& context,
                                                      VideoPathState& path);
void report_video_path_failure(VideoThreadContext& context, const Error& error);

}  // namespace quillmarsh::viewer::window
