#pragma once

#include <functional>
#include <memory>

#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"

namespace quillmarsh::rtc::peer_connection {

// A peer connection without transports, for tests of session code. Negotiation is the real one
// (descriptions are built, checked and applied as the stack does), and track writes pass the real
// interceptor chain; the test plays the network: it moves the connection state, gathers
// candidates, opens channels, delivers packets and reads what was sent. Its events queue as the
// stack's do, and its ICE credentials have the stack's lengths.
class FakePeerConnection final : public PeerConnection {
public:
    // `clock` gives the chain its time; the runtime's clock when empty.
    static std::shared_ptr<FakePeerConnection> create(PeerConnectionParts parts, std::function<Instant()> clock = {});
    // A factory for session code under test; `created` sees each connection it makes.
    static PeerConnectionFactory factory(std::function<void(std::shared_ptr<FakePeerConnection>)> created = {});
    ~FakePeerConnection() override;

    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init = {}) override;
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track) override;
    Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init = {}) override;
    Result<SessionDescriptionInit> create_offer(OfferOptions options = {}) override;
    Result<SessionDescriptionInit> create_answer() override;
    Result<void> set_local_description(SessionDescriptionInit description) override;
    Result<void> set_remote_description(SessionDescriptionInit description) override;
    Result<void> add_ice_candidate(IceCandidateInit candidate) override;
    void restart_ice() override;
    std::optional<SessionDescriptionInit> local_description() const override;
    std::optional<SessionDescriptionInit> remote_description() const override;
    SignalingState signaling_state() const override;
    PeerConnectionState connection_state() const override;
    IceConnectionState ice_connection_state() const override;
    IceGatheringState ice_gathering_state() const override;
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override;
    StatsReport get_stats() const override;
    Result<void> write_rtcp(rtp::RtcpCompound compound) override;
    const runtime::Receiver<PeerEvent>& events() const override;
    runtime::awaitable<void> close() override;
    // close() for a test outside the runtime.
    void close_now();

    // The network, played by the test.
    // Failed carries `error`, as an edge failure of the stack does.
    void set_connection_state(PeerConnectionState state, std::optional<Error> error = std::nullopt);
    void gather(IceCandidate candidate);
    // Opens every channel this side created, as an established association would.
    void open_data_channels();
    // A channel the remote peer opened.
    std::shared_ptr<DataChannel> open_remote_data_channel(std::string label, DataChannelInit init = {});
    Result<void> deliver_rtp(rtp::RtpPacket packet);
    Result<void> deliver_rtcp(rtp::RtcpCompound compound);
    // Runs the chain's timers up to the clock's now.
    void run_timers();
    // What left through the chain since the last call.
    std::vector<rtp::Message> take_sent();
    // Messages sent on data channels since the last call: label and message.
    std::vector<std::pair<std::string, DataChannelMessage>> take_channel_messages();
    std::vector<IceCandidateInit> added_candidates() const;
    // The next add_ice_candidate fails with this error.
    void refuse_next_candidate(Error error);
    void set_stats(StatsReport report);
    bool closed() const;

private:
    struct State;
    explicit FakePeerConnection(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::rtc::peer_connection
