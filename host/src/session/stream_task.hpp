#pragma once

// The session's video stream: settles what was negotiated, then builds capture, encoder and the
// `encode` thread in cycles and sends every encoded picture over RTP or `video-v1`.

#include <functional>
#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "encode/video_encoder.hpp"
#include "input/input_service.hpp"
#include "ports/displays.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"
#include "session/stream_audio.hpp"
#include "windows_timer/stream_priorities.hpp"

namespace quillmarsh::host::session {

// Capture and encoder starts; both block, so the task runs them as blocking jobs.
struct StreamMachine {
    std::function<Result<std::unique_ptr<capture::CaptureSource>>(const capture::CaptureOptions&)> start_capture;
    std::function<Result<encode::VideoEncoderPtr>(encode::EncoderConfig, const capture::CaptureSource&,
                                                  config::EncoderPreference, bool want_hevc)>
        create_encoder;
    AudioStart start_audio;  // none streams without sound
    // The process-wide priorities a stream holds while it runs; both block. None leaves them alone.
    std::function<windows_timer::PriorityHold()> hold_priorities;
    std::function<void()> release_priorities;
};
StreamMachine default_stream_machine();

struct StreamInputs {
    std::shared_ptr<StreamControls> controls;
    records::ViewerCapabilities caps;
    HostLimits limits;
    std::shared_ptr<std::atomic<bool>> session_ending;
    // The session's connection phase: 2 while the connection is lost (the session's event loop writes it).
    SharedConnectionPhase connection_phase = make_connection_phase();
    std::shared_ptr<ControlChannelWatch> control_watch;
    std::shared_ptr<VideoChannelState> video_channel;
    std::shared_ptr<rtc::peer_connection::LocalTrack> video_track;
    std::shared_ptr<rtc::peer_connection::RtpSender> video_sender;
    std::shared_ptr<rtc::peer_connection::LocalTrack> audio_track;
    std::shared_ptr<rtc::peer_connection::RtpSender> audio_sender;
    ports::Displays* displays = nullptr;
    std::shared_ptr<display::SessionDisplay> session_display;
    std::shared_ptr<input::InputService> input;
    StreamMachine machine;
};

runtime::awaitable<void> stream_task(StreamInputs inputs);

}  // namespace quillmarsh::host::session
