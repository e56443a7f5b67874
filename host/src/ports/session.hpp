#pragma once

// What the agent and the session answer use of a viewer's session (the session subsystem owns
// its inner working: peer connection, media, data channels).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_defaults.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::ports {

// The limits every new session gets.
struct StreamLimits {
    std::uint32_t max_fps = 0;
    std::uint32_t max_height = 2160;
    std::uint32_t max_bitrate_kbps = 0;
    config::EncoderPreference encoder = config::EncoderPreference::Auto;
    bool match_display = true;

    bool operator==(const StreamLimits&) const = default;
};

// The session's WebRTC peer connection, as the negotiation uses it.
class PeerConnection {
public:
    virtual ~PeerConnection() = default;
    // Reads an SDP offer; the error is the SDP reader's.
    virtual Result<void> parse_offer(const std::string& sdp) = 0;
    virtual runtime::awaitable<Result<void>> set_remote_offer(std::string sdp) = 0;
    virtual runtime::awaitable<Result<std::string>> create_answer() = 0;
    virtual runtime::awaitable<Result<void>> set_local_answer(std::string sdp) = 0;
};

// The running parts of one session.
class SessionDriver {
public:
    // Releasing the driver is the session's drop: display mode restored, tasks and threads ended.
    virtual ~SessionDriver() = default;
    virtual PeerConnection& peer() = 0;
    // True while the viewer is connected (the session sets and clears it).
    virtual bool connected() const = 0;
    // Starts the session's peer event task; called once, after the first successful answer.
    virtual void start_peer_event_task() = 0;
    // A viewer candidate: kept (128 at most) until the offer is applied, then handed to the peer.
    virtual runtime::awaitable<void> add_remote_candidate(records::IceCandidateInit candidate) = 0;
    // The viewer's offer is applied: the kept candidates go to the peer connection.
    virtual runtime::awaitable<void> remote_offer_applied() = 0;
    // Stops the workers, closes the peer connection and restores the display mode.
    virtual runtime::awaitable<void> close() = 0;
};

// A session as the agent keeps it.
struct HostSession {
    std::string id;
    std::unique_ptr<SessionDriver> driver;
    bool remote_offer_applied = false;
    std::optional<std::pair<std::string, std::string>> last_offer_answer;  // offer text, answer text sent
    bool peer_events_started = false;

    bool connected() const { return driver && driver->connected(); }
};

// What a new session is given.
struct SessionStart {
    records::ViewerCapabilities caps;  // the hello's, unchanged
    std::string session_id;
    StreamLimits limits;
    runtime::Sender<records::SignalMessage> signal_out;
    runtime::Sender<std::string> session_ended;
    std::shared_ptr<input::InputService> input;
};

class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    // Sets up the viewer's peer connection and the session's tasks; the error says why it failed.
    virtual runtime::awaitable<Result<std::unique_ptr<SessionDriver>>> start_session(SessionStart start) = 0;
};

}  // namespace quillmarsh::host::ports
