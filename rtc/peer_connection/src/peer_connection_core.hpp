#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/rtc/ice/servers.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "secure_transport.hpp"

namespace quillmarsh::rtc::peer_connection {

// A whole peer connection without threads, sockets or clock: negotiation, the ICE agent on the
// caller's sockets, the secure transport and the media plane. Datagrams and time in; datagrams,
// events and the next deadline out. Not thread-safe: its owner serialises every call.
class PeerConnectionCore final : public ice::DriverEndpoint {
public:
    struct Sockets {
        std::vector<ice::LocalSocket> host;
        std::optional<ice::SocketId> mdns;
    };
    PeerConnectionCore(PeerConnectionParts parts, ice::ServerAddresses servers,
                       std::shared_ptr<const dtls::Certificate> certificate, Sockets sockets);
    ~PeerConnectionCore() override;

    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init);
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track);
    // Sends and closes of the channel come back through `transport`, which serialises them.
    Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init);
    Result<SessionDescriptionInit> create_offer(OfferOptions options, Instant now);
    Result<SessionDescriptionInit> create_answer();
    Result<void> set_local_description(const SessionDescriptionInit& description, Instant now);
    Result<void> set_remote_description(const SessionDescriptionInit& description, Instant now);
    Result<void> add_ice_candidate(const IceCandidateInit& candidate, Instant now);
    void restart_ice(Instant now);
    void close(Instant now);

    std::optional<SessionDescriptionInit> local_description() const { return negotiator_.local_description(); }
    std::optional<SessionDescriptionInit> remote_description() const { return negotiator_.remote_description(); }
    SignalingState signaling_state() const { return negotiator_.state(); }
    PeerConnectionState connection_state() const { return connection_; }
    IceConnectionState ice_connection_state() const { return ice_state_; }
    IceGatheringState ice_gathering_state() const { return gathering_; }
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const { return negotiator_.transceivers(); }
    StatsReport stats() const;
    MediaPlane& plane() { return *plane_; }
    SecureTransport& secure() { return *secure_; }

    // How channels reach this core through its owner's lock.
    void set_channel_transport(std::shared_ptr<DataChannelTransport> transport);
    // Server names the owner is looking up; gathering completes only after each came in.
    void expect_ice_servers(std::size_t names) { servers_to_come_ = names; }
    // What one of those names stands for (possibly nothing): gathered from at once, candidates trickle.
    void add_ice_servers(const ice::ServerAddresses& resolved, Instant now);
    // A start-up failure of the owner (sockets): the connection fails with it.
    void set_failure(Error error);

    void handle_receive(ice::SocketId socket, const net::SocketAddress& from, ice::ByteView bytes, Instant now) override;
    void handle_timeout(Instant now) override;
    std::optional<ice::Transmit> poll_transmit() override;
    std::optional<Instant> poll_timeout() const override;
    bool finished() const override;
    std::optional<PeerEvent> poll_event();

private:
    LocalTransport transport_identity() const;
    void ensure_agent(bool controlling, Instant now);
    void apply(const Negotiated& negotiated, Instant now);
    void maybe_start_secure(Instant now);
    void drain_agent(Instant now);
    void on_ice_event(const ice::Event& event, Instant now);
    void update_connection_state();
    void pump(Instant now);

    SettingEngine settings_;
    ice::ServerAddresses servers_;
    std::size_t servers_to_come_ = 0;
    std::shared_ptr<const dtls::Certificate> certificate_;
    Sockets sockets_;
    ice::Credentials credentials_;
    Negotiator negotiator_;
    std::shared_ptr<MediaPlane> plane_;
    std::unique_ptr<SecureTransport> secure_;
    std::vector<std::shared_ptr<DataChannel>> channels_;
    std::unique_ptr<ice::Agent> agent_;
    std::optional<Negotiated> negotiated_;
    std::string bundle_mid_ = "0";
    std::string remote_ufrag_;
    bool has_path_ = false;
    bool secure_started_ = false;
    bool closed_ = false;
    std::optional<Error> failure_;
    IceConnectionState ice_state_ = IceConnectionState::New;
    PeerConnectionState connection_ = PeerConnectionState::New;
    IceGatheringState gathering_ = IceGatheringState::New;
    std::deque<PeerEvent> events_;
};

}  // namespace quillmarsh::rtc::peer_connection
