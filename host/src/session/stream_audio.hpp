#pragma once

// The stream's sound: the audio capture and its send task, on the negotiated Opus payload type (111
// when the negotiation names none).

#include <functional>
#include <memory>
#include <optional>

#include "audio/start_audio_capture.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::session {

using AudioStart = std::function<std::optional<audio::AudioCapture>()>;

class StreamAudio {
public:
    StreamAudio() = default;
    StreamAudio(const StreamAudio&) = delete;
    StreamAudio& operator=(const StreamAudio&) = delete;
    // An aborted stream leaves no send task behind; the capture stops with its guard.
    ~StreamAudio() { task_.abort(); }

    // Starts capture (it blocks, so as a blocking job) and the send task; false streams without sound.
    runtime::awaitable<bool> start(AudioStart start_capture, std::shared_ptr<rtc::peer_connection::LocalTrack> track,
                                   std::shared_ptr<rtc::peer_connection::RtpSender> sender,
                                   std::shared_ptr<std::atomic<bool>> session_ending);
    // Aborts the send task, then stops the capture off the runtime's threads.
    runtime::awaitable<void> stop();

private:
    runtime::JoinHandle<void> task_;
    std::optional<audio::CaptureGuard> capture_;
};

}  // namespace quillmarsh::host::session
