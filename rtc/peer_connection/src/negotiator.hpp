#pragma once

#include <map>
#include <memory>
#include <vector>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::peer_connection {

// The local transport's identity that descriptions carry.
struct LocalTransport {
    std::string ice_ufrag;
    std::string ice_pwd;
    sdp::Fingerprint fingerprint;
};

enum class DtlsRole { Client, Server };

// A stream of one media section as the transports and the interceptor chain need it.
struct NegotiatedStream {
    std::string mid;
    MediaKind kind = MediaKind::Video;
    rtp::StreamInfo info;
    std::vector<RtpCodecParameters> codecs;
    std::string track_id, stream_id;  // remote streams: from msid
};

// What a completed offer/answer exchange agreed on.
struct Negotiated {
    std::string remote_ice_ufrag, remote_ice_pwd;
    std::optional<sdp::Fingerprint> remote_fingerprint;
    DtlsRole dtls_role = DtlsRole::Client;
    std::optional<std::uint16_t> remote_sctp_port;
    std::uint32_t remote_max_message_size = 65536;
    std::vector<NegotiatedStream> local_streams;
    std::vector<NegotiatedStream> remote_streams;
    std::vector<std::string> mids;  // in m-line order
    bool ice_restarted = false;     // the remote credentials changed
};

// Offer/answer state (JSEP) over the transceivers and data channels: builds descriptions, checks and
// applies them, and says what was agreed. No transport, no threads.
class Negotiator {
public:
    Negotiator(MediaEngine media, LocalTransport transport);

    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init);
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track);
    void add_data_channel() { wants_data_ = true; }
    void restart_ice(LocalTransport fresh) { transport_ = std::move(fresh); }

    Result<SessionDescriptionInit> create_offer();
    Result<SessionDescriptionInit> create_answer();
    // A completed exchange returns what was agreed; an offer returns nullopt.
    Result<std::optional<Negotiated>> set_local_description(const SessionDescriptionInit& description);
    Result<std::optional<Negotiated>> set_remote_description(const SessionDescriptionInit& description);

    SignalingState state() const { return state_; }
    void close() { state_ = SignalingState::Closed; }
    std::optional<SessionDescriptionInit> local_description() const { return local_; }
    std::optional<SessionDescriptionInit> remote_description() const { return remote_; }
    const sdp::SessionDescription* remote_parsed() const { return remote_parsed_ ? &*remote_parsed_ : nullptr; }
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const { return transceivers_; }
    const LocalTransport& local_transport() const { return transport_; }

private:
    sdp::MediaSection offer_section(const RtpTransceiver& transceiver) const;
    sdp::MediaSection answer_section(const sdp::MediaSection& offered, RtpTransceiver* transceiver) const;
    sdp::MediaSection data_section(const std::string& mid, sdp::SetupRole role) const;
    void add_sender_lines(sdp::MediaSection& section, const RtpSender& sender, std::optional<std::uint32_t> repair) const;
    void match_transceivers(const sdp::SessionDescription& remote);
    Negotiated agree(const sdp::SessionDescription& local, const sdp::SessionDescription& remote, bool local_is_offer);
    std::string next_mid();

    MediaEngine media_;
    LocalTransport transport_;
    std::string cname_;
    std::uint64_t session_id_;
    std::uint64_t version_ = 1;
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers_;
    std::map<std::uint32_t, std::uint32_t> repair_ssrcs_;  // media SSRC to its FlexFEC repair SSRC
    bool wants_data_ = false;
    std::string data_mid_;
    int mid_counter_ = 0;
    SignalingState state_ = SignalingState::Stable;
    std::optional<SessionDescriptionInit> local_, remote_, pending_local_offer_, pending_remote_offer_;
    std::optional<sdp::SessionDescription> remote_parsed_, local_parsed_;
    std::string last_remote_ufrag_;
};

// Random ICE credentials: 4 and 24 characters of [A-Za-z0-9+/].
LocalTransport random_ice_credentials(sdp::Fingerprint fingerprint);
std::uint32_t random_u32();

}  // namespace quillmarsh::rtc::peer_connection
