#pragma once

// The `encode` thread: takes the newest picture, paces to the frame rate, keeps the bitrate at the
// stream's target and hands each access unit to the stream task. It never rebuilds capture or
// encoder; it ends, and the stream task sees the frame queue close.

#include <atomic>
#include <memory>
#include <thread>

#include "capture/capture_source.hpp"
#include "encode/video_encoder.hpp"
#include "session/encoded_frame.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

struct EncoderThreadContext {
    std::shared_ptr<StreamControls> controls;
    std::shared_ptr<capture::CaptureSource> capture;  // a share, so a blocking start job may outlive its task
    encode::VideoEncoderPtr encoder;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> software_capture_required = std::make_shared<std::atomic<bool>>(false);
    FrameSender sender;
    std::uint32_t full_height = 0;
};

void encoder_thread_main(EncoderThreadContext context);

// Starts the thread named `encode`.
std::thread spawn_encoder_thread(EncoderThreadContext context);

// Raises the stop flag and joins; a blocking job, so it owns its shares and runs to its end alone.
void stop_encoder_thread_job(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::thread> thread);

}  // namespace quillmarsh::host::session
