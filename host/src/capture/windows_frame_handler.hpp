#pragma once

// Turns each frame of the one-display capture thread into a picture: a GPU snapshot of the frame
// while GPU pictures work, otherwise a CPU copy at the picture size.

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "capture/captured_picture.hpp"
#include "capture/picture_channel.hpp"
#include "capture/texture_ring.hpp"
#include "quillmarsh/platform/screen_capture.hpp"

namespace quillmarsh::host::capture {

using GpuReply = std::promise<std::optional<d3d11::DevicePair>>;

class WindowsFrameHandler {
public:
    // On the capture thread, with its device. With a reply, GPU pictures are tried and the
    // device (or none) is sent on it.
    WindowsFrameHandler(PictureSender sender, PictureSize expected, PictureSize picture,
                        const d3d11::DevicePair& gpu, std::shared_ptr<GpuReply> reply);

    // Publishes at most one picture; raises `halt` when the capture must end.
    Result<void> handle_windows_frame(const platform::screen_capture::Frame& frame, bool& halt);

private:
    Result<void> publish_cpu_copy(const platform::screen_capture::Frame& frame, runtime::Instant captured_at);

    std::vector<std::uint8_t> rows_;
    PictureSender sender_;
    PictureSize expected_;
    PictureSize picture_;
    std::uint64_t sequence_ = 0;
    std::optional<d3d11::DevicePair> snapshot_;
    std::optional<TextureRing> snapshots_;
    bool first_frame_seen_ = false;
};

}  // namespace quillmarsh::host::capture
