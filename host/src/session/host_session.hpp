#pragma once

// One viewer session of the host: set up on the viewer's hello, ended by the agent.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "session/host_port.hpp"
#include "session/media_setup.hpp"
#include "session/peer_event_task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kSessionStartReplyWait = std::chrono::seconds(2);
inline constexpr auto kPeerCloseLimit = std::chrono::seconds(2);
inline constexpr std::size_t kMostPendingCandidates = 128;

// What sessions are built with; the programs take the real ones, tests their own.
struct SessionServices {
    rtc::peer_connection::PeerConnectionFactory create_peer;
    port_mapping::PortMappingState* port_state = nullptr;
    HostPortProbes port_probes;
    // The local UDP addresses the connection listens on, before the claimed port is added.
    std::function<std::vector<std::string>()> bind_addresses;
    std::vector<std::string> stun_urls;
    LossProtectionHook loss_protection;
    std::function<SessionSwitches()> switches;
    ports::Displays* displays = nullptr;
    std::function<bool()> controllers_available;
    std::function<bool()> packaged;
};

struct HostSession {
    records::ViewerCapabilities caps;
    std::string session_id;
    std::shared_ptr<StreamControls> controls = std::make_shared<StreamControls>();
    HostLimits limits;
    std::shared_ptr<rtc::peer_connection::PeerConnection> peer;
    runtime::Sender<records::SignalMessage> signal_outbox;
    runtime::Sender<std::string> session_end;
    std::shared_ptr<std::atomic<bool>> session_ending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<input::InputService> input;
    std::shared_ptr<rtc::peer_connection::LocalTrack> video_track, audio_track;
    std::shared_ptr<rtc::peer_connection::RtpSender> video_sender, audio_sender;
    std::shared_ptr<display::SessionDisplay> session_display = std::make_shared<display::SessionDisplay>();
    SharedConnectionPhase connection_phase = make_connection_phase();
    runtime::JoinHandle<void> event_loop_task;
    std::optional<HostPortClaim> udp_port_claim;
    std::optional<CandidateAnnouncement> announcement;
    std::vector<records::IceCandidateInit> pending_remote_candidates;
    bool remote_offer_applied = false;
    bool dropped = false;

    HostSession() = default;
    HostSession(HostSession&&) = default;
    // The drop (`drop_host_session`), unless the session's driver did it already.
    ~HostSession();
};

// The viewer's capabilities as the session uses them: the frame rate within the display's refresh,
// the local cursor only where capture can leave it out.
records::ViewerCapabilities adjust_caps(records::ViewerCapabilities caps);

// The stream's first targets; the height and bitrate have the floors that quality requests keep.
void initial_targets(StreamControls& controls, const records::ViewerCapabilities& caps, const HostLimits& limits);

runtime::awaitable<Result<std::unique_ptr<HostSession>>> start_session(const SessionServices& services,
                                                                       records::ViewerCapabilities caps,
                                                                       std::string session_id, HostLimits limits,
                                                                       runtime::Sender<records::SignalMessage> signal_outbox,
                                                                       runtime::Sender<std::string> session_end,
                                                                       std::shared_ptr<input::InputService> input);

// Hands a viewer candidate to the peer connection, or keeps it (128 at most) until the offer is applied.
runtime::awaitable<void> add_remote_candidate(HostSession& session, records::IceCandidateInit candidate);
// The offer is applied: the kept candidates follow it.
runtime::awaitable<void> apply_pending_candidates(HostSession& session);

// Marks the session ending, closes the connection (2 s at most), puts the display back, releases input.
runtime::awaitable<void> close_session(HostSession& session);

// Starts the session's event loop with the tasks of this build.
void start_event_loop(HostSession& session, const SessionServices& services);

}  // namespace quillmarsh::host::session
