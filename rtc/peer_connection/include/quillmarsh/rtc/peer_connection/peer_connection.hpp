#pragma once

#include <memory>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/peer_connection/setting_engine.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"

// How the host and the viewer use it:
//
//   MediaEngine media;  media.register_codec({{"video/H264", 90000, 0, "packetization-mode=1;..."}, 102}, MediaKind::Video);
//   InterceptorRegistry interceptors;  register_default_interceptors(media, interceptors);
//   interceptors.add([] { return std::make_unique<MyLayer>(); });   // outermost so far
//   auto pc = create_peer_connection({configuration, settings, media, interceptors, handler});
//   auto sender = (*pc)->add_track(std::make_shared<LocalTrack>(TrackInit{...ssrc...}));
//   (*pc)->set_remote_description(*SessionDescriptionInit::offer(text));
//   auto answer = (*pc)->create_answer();  // then munge it if needed and set it
//   (*pc)->set_local_description(*answer);
//   (*pc)->add_ice_candidate(init);          // one by one, as they arrive
//   track->write_rtp(packet);                 // sent as written
//
// Every call returns at once and may come from any thread. Handler callbacks run on the stack's
// own thread, one at a time, and must not block.

namespace quillmarsh::rtc::peer_connection {

struct IceCandidateError {
    std::string address;
    std::uint16_t port = 0;
    std::string url;
    int error_code = 0;
    std::string error_text;
};

// The stack's notifications; each one does nothing unless overridden.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void on_negotiation_needed() {}
    virtual void on_ice_candidate(const IceCandidate&) {}
    virtual void on_ice_candidate_error(const IceCandidateError&) {}
    virtual void on_signaling_state_change(SignalingState) {}
    virtual void on_ice_connection_state_change(IceConnectionState) {}
    virtual void on_ice_gathering_state_change(IceGatheringState) {}
    virtual void on_connection_state_change(PeerConnectionState) {}
    virtual void on_data_channel(std::shared_ptr<DataChannel>) {}
    virtual void on_track(std::shared_ptr<RemoteTrack>, std::shared_ptr<RtpReceiver>) {}
};

struct OfferOptions {
    bool ice_restart = false;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;

    virtual Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init = {}) = 0;
    virtual Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track) = 0;
    virtual Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init = {}) = 0;

    virtual Result<SessionDescriptionInit> create_offer(OfferOptions options = {}) = 0;
    virtual Result<SessionDescriptionInit> create_answer() = 0;
    // Accepts an edited copy of what create_offer/create_answer returned.
    virtual Result<void> set_local_description(SessionDescriptionInit description) = 0;
    virtual Result<void> set_remote_description(SessionDescriptionInit description) = 0;
    // Fails for an unknown media section, a malformed candidate line, or before a remote description.
    virtual Result<void> add_ice_candidate(IceCandidateInit candidate) = 0;
    // The next offer carries fresh ICE credentials.
    virtual void restart_ice() = 0;

    virtual std::optional<SessionDescriptionInit> local_description() const = 0;
    virtual std::optional<SessionDescriptionInit> remote_description() const = 0;
    virtual SignalingState signaling_state() const = 0;
    virtual PeerConnectionState connection_state() const = 0;
    virtual IceConnectionState ice_connection_state() const = 0;
    virtual IceGatheringState ice_gathering_state() const = 0;
    virtual std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;

    virtual StatsReport get_stats() const = 0;
    // RTCP that no track owns, through the interceptor chain.
    virtual Result<void> write_rtcp(rtp::RtcpCompound compound) = 0;
    // Ends every transport, track and channel; waits until they are closed.
    virtual void close() = 0;
};

struct PeerConnectionParts {
    Configuration configuration;
    SettingEngine settings;
    MediaEngine media;
    InterceptorRegistry interceptors;
    std::shared_ptr<EventHandler> handler = std::make_shared<EventHandler>();
};

// The stack's peer connection on UDP sockets of `parts.settings.bind_addresses`.
Result<std::shared_ptr<PeerConnection>> create_peer_connection(PeerConnectionParts parts);

}  // namespace quillmarsh::rtc::peer_connection
