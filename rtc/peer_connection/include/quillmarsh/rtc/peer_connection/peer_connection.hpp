#pragma once

#include <functional>
#include <memory>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/peer_connection/peer_event.hpp"
#include "quillmarsh/rtc/peer_connection/setting_engine.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"
#include "quillmarsh/runtime/queue.hpp"

// How a session uses it (inside a runtime task):
//
//   PeerConnectionParts parts;  parts.media.register_codec(...);  register_default_interceptors(parts.media, parts.interceptors);
//   auto pc = co_await create_peer_connection(std::move(parts));   // or a PeerConnectionFactory
//   auto sender = (*pc)->add_track(std::make_shared<LocalTrack>(TrackInit{...ssrc...}));
//   (*pc)->set_remote_description(*SessionDescriptionInit::offer(text));
//   auto answer = (*pc)->create_answer();  (*pc)->set_local_description(*answer);
//   while (auto event = co_await (*pc)->events().recv()) std::visit(handler, *event);
//   track->write_rtp(packet);  co_await channel->read();  co_await (*pc)->close();
//
// Every call returns at once, may come from any thread and never runs the caller's code: what
// happens is told through events(), one queue per connection that keeps every event from the
// connection's creation on.

namespace quillmarsh::rtc::peer_connection {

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

    // Every event since creation, in order; the queue ends after the Closed state.
    virtual const runtime::Receiver<PeerEvent>& events() const = 0;
    // Ends every transport, track and channel and lets the last datagrams leave; returns once the
    // sockets are closed, within a second whatever the network does.
    virtual runtime::awaitable<void> close() = 0;
};

struct PeerConnectionParts {
    Configuration configuration;
    SettingEngine settings;
    MediaEngine media;
    InterceptorRegistry interceptors;
};

// The stack's peer connection on UDP sockets of `parts.settings.bind_addresses`, bound before it
// returns; a task of the calling runtime drives it until it is closed.
runtime::awaitable<Result<std::shared_ptr<PeerConnection>>> create_peer_connection(PeerConnectionParts parts);

// How a session gets its connection: create_peer_connection in the programs, a fake's in tests.
using PeerConnectionFactory = std::function<runtime::awaitable<Result<std::shared_ptr<PeerConnection>>>(PeerConnectionParts)>;

}  // namespace quillmarsh::rtc::peer_connection
