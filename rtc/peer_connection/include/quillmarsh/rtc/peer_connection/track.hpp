#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"
#include "quillmarsh/runtime/queue.hpp"

namespace quillmarsh::rtc::peer_connection {

// Where a track's writes go once the peer connection sends it: the interceptor chain, then the wire.
class RtpSink {
public:
    virtual ~RtpSink() = default;
    virtual Result<void> write_rtp(rtp::RtpPacket packet) = 0;
    virtual Result<void> write_rtcp(rtp::RtcpCompound compound) = 0;
};

struct TrackInit {
    MediaKind kind = MediaKind::Video;
    std::string id;         // "screen"
    std::string stream_id;  // "quillmarsh"
    std::string label;
    RtpCodecCapability codec;
    std::uint32_t ssrc = 0;  // chosen by the caller
};

// An outgoing track. Packets are written as they are: the caller numbers them, picks the payload
// type and the SSRC; the chain adds its extensions on the way out.
class LocalTrack {
public:
    explicit LocalTrack(TrackInit init) : init_(std::move(init)) {}

    MediaKind kind() const { return init_.kind; }
    const std::string& id() const { return init_.id; }
    const std::string& stream_id() const { return init_.stream_id; }
    const std::string& label() const { return init_.label; }
    const RtpCodecCapability& codec() const { return init_.codec; }
    std::vector<std::uint32_t> ssrcs() const { return {init_.ssrc}; }

    // Fails with "the track is not being sent" until a negotiation sends it, and after it stops.
    Result<void> write_rtp(rtp::RtpPacket packet) const;

    // The stack attaches the sink when the track starts being sent and detaches it when it stops.
    void attach(std::weak_ptr<RtpSink> sink);
    void detach();

private:
    TrackInit init_;
    mutable std::mutex mutex_;
    std::weak_ptr<RtpSink> sink_;
};

struct RtpEncodingParameters {
    std::uint32_t ssrc = 0;
    std::optional<std::uint32_t> repair_ssrc;  // the FlexFEC repair stream, when negotiated
    bool operator==(const RtpEncodingParameters&) const = default;
};

// What a sender negotiated: codecs with their payload types, header extensions, encodings.
struct RtpSendParameters {
    std::vector<RtpCodecParameters> codecs;
    std::vector<HeaderExtensionParameters> header_extensions;
    std::vector<RtpEncodingParameters> encodings;
};

class RtpSender {
public:
    explicit RtpSender(std::shared_ptr<LocalTrack> track) : track_(std::move(track)) {}
    std::shared_ptr<LocalTrack> track() const { return track_; }
    // Empty codecs before the first negotiation.
    RtpSendParameters parameters() const;
    // Set by the stack after each negotiation.
    void set_parameters(RtpSendParameters parameters);

private:
    std::shared_ptr<LocalTrack> track_;
    mutable std::mutex mutex_;
    RtpSendParameters parameters_;
};

// One RTP packet of a remote track as it left the interceptor chain.
struct TrackEvent {
    rtp::RtpPacket packet;
    Instant received{};
};

// An incoming track. Its events end (read gives nullopt) when the peer connection closes.
class RemoteTrack {
public:
    RemoteTrack(MediaKind kind, std::string id, std::string stream_id, std::uint32_t ssrc, RtpCodecParameters codec,
                std::weak_ptr<RtpSink> rtcp_sink);

    MediaKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    const std::string& stream_id() const { return stream_id_; }
    std::uint32_t ssrc() const { return ssrc_; }
    const RtpCodecParameters& codec() const { return codec_; }

    // The next packet, awaited: `std::optional<TrackEvent> e = co_await track->read();`
    auto read() const { return events_.recv(); }
    std::optional<TrackEvent> try_read() const { return events_.try_recv(); }
    // Sends RTCP about this track (a PLI for it, for example) through the chain.
    Result<void> write_rtcp(rtp::RtcpCompound compound) const;

    // For the stack: a packet arrived; the track ended.
    void deliver(TrackEvent event) const;
    void end();

private:
    MediaKind kind_;
    std::string id_, stream_id_;
    std::uint32_t ssrc_;
    RtpCodecParameters codec_;
    std::weak_ptr<RtpSink> rtcp_sink_;
    mutable std::mutex mutex_;
    std::optional<runtime::Sender<TrackEvent>> deliver_;
    runtime::Receiver<TrackEvent> events_;
};

class RtpReceiver {
public:
    explicit RtpReceiver(MediaKind kind) : kind_(kind) {}
    MediaKind kind() const { return kind_; }
    std::shared_ptr<RemoteTrack> track() const;
    void set_track(std::shared_ptr<RemoteTrack> track);

private:
    MediaKind kind_;
    mutable std::mutex mutex_;
    std::shared_ptr<RemoteTrack> track_;
};

struct TransceiverInit {
    sdp::Direction direction = sdp::Direction::SendRecv;
};

class RtpTransceiver {
public:
    RtpTransceiver(MediaKind kind, sdp::Direction direction);

    MediaKind kind() const { return kind_; }
    std::string mid() const;  // empty until negotiated
    sdp::Direction direction() const;
    std::shared_ptr<RtpSender> sender() const;
    std::shared_ptr<RtpReceiver> receiver() const { return receiver_; }

    // For the stack.
    void set_mid(std::string mid);
    void set_direction(sdp::Direction direction);
    void set_sender(std::shared_ptr<RtpSender> sender);

private:
    MediaKind kind_;
    mutable std::mutex mutex_;
    std::string mid_;
    sdp::Direction direction_;
    std::shared_ptr<RtpSender> sender_;
    std::shared_ptr<RtpReceiver> receiver_;
};

}  // namespace quillmarsh::rtc::peer_connection
