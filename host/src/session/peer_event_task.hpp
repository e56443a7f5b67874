#pragma once

// One task per session: forwards the host's candidates, follows the connection's state and serves
// the viewer's data channels by label.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/records/signal.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/control_channel.hpp"
#include "session/extra_candidates.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kRecoveryWait = std::chrono::seconds(15);

// The tasks the loop starts: one per data channel by its label, the stream and the monitor once connected.
// The session (host_session.cpp) builds the real ones; tests give their own.
struct SessionTasks {
    std::function<runtime::awaitable<void>(ChannelHandle)> input;
    std::function<runtime::awaitable<void>(ChannelHandle)> control;
    std::function<runtime::awaitable<void>(ChannelHandle)> exchange;
    std::function<runtime::awaitable<void>(ChannelHandle)> video_channel;
    std::function<runtime::awaitable<void>(ChannelHandle)> motion;
    std::function<runtime::awaitable<void>()> stream;
    std::function<runtime::awaitable<void>(bool after_reconnect)> monitor;
};

struct PeerEventInputs {
    std::string session_id;
    std::shared_ptr<rtc::peer_connection::PeerConnection> peer;
    runtime::Sender<records::SignalMessage> signal_outbox;
    runtime::Sender<std::string> session_end;
    SharedConnectionPhase connection_phase;
    std::shared_ptr<std::atomic<bool>> session_ending;
    std::shared_ptr<input::InputService> input;
    std::shared_ptr<ControlChannelWatch> control_watch;
    std::shared_ptr<VideoChannelState> video_channel;
    std::shared_ptr<display::SessionDisplay> session_display;
    std::shared_ptr<StreamControls> controls;
    std::optional<CandidateAnnouncement> announcement;
    SessionTasks tasks;
};

runtime::awaitable<void> peer_event_task(PeerEventInputs inputs);

// The `ice` signal of one host candidate.
records::SignalMessage ice_signal(const std::string& session_id, const records::IceCandidateInit& candidate);

}  // namespace quillmarsh::host::session
