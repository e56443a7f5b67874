#pragma once

// The `encode` thread: takes the newest picture, paces to the frame rate, keeps the bitrate at the
// stream's target and hands each access unit to the stream task. It never rebuilds capture or
// encoder; it ends, and the stream task sees the frame queue close.

#include <atomic>
#include <memory>
#include <mutex>

#include <pthread.h>

#include "capture/capture_source.hpp"
#include "encode/video_encoder.hpp"
#include "quillmarsh/common/error.hpp"
#include "session/encoded_frame.hpp"
#include "session/shared_values.hpp"
#include "session/thread_stack.hpp"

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

// A running `encode` thread with the receiving end of its frame queue. Stopping raises the stop flag,
// closes the queue (a hand-over that waits gives up) and joins. Every wait of the thread watches the
// flag, so a join lasts at most one encoder call. The last share stops it too, so a thread is never
// left running past its stream task, whoever lets go of it last (an aborted task, a dropped job).
class EncoderThread {
public:
    // The thread named `encode`, on a 2 MiB stack; an error when the system refuses a thread.
    static Result<std::shared_ptr<EncoderThread>> spawn(EncoderThreadContext context, FrameReceiver frames);
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;
    ~EncoderThread();

    const FrameReceiver& frames() const { return frames_; }
    // Safe from any thread, any number of times.
    void stop_and_join();

private:
    EncoderThread(std::shared_ptr<std::atomic<bool>> stop, FrameReceiver frames, ThreadStack stack)
        : stop_(std::move(stop)), frames_(std::move(frames)), stack_(std::move(stack)) {}

    std::shared_ptr<std::atomic<bool>> stop_;
    FrameReceiver frames_;
    ThreadStack stack_;  // outlives the thread: it goes after the destructor's join
    std::mutex join_mutex_;
    pthread_t thread_{};
    bool joinable_ = false;
};

// Stops and joins; a blocking job, so it holds its own share and runs to its end alone.
void stop_encoder_thread_job(std::shared_ptr<EncoderThread> thread);

}  // namespace quillmarsh::host::session
