#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "negotiator.hpp"
#include "quillmarsh/rtc/peer_connection/stats.hpp"

namespace quillmarsh::rtc::peer_connection {

// The RTP side of a peer connection: tracks' writes through the interceptor chain to the wire, and
// incoming packets through the chain to the remote tracks. Transport-free; thread-safe.
class MediaPlane final : public RtpSink, public std::enable_shared_from_this<MediaPlane> {
public:
    using Clock = std::function<Instant()>;
    MediaPlane(rtp::InterceptorChain chain, Clock clock);

    Result<void> write_rtp(rtp::RtpPacket packet) override;
    Result<void> write_rtcp(rtp::RtcpCompound compound) override;

    // Binds the streams of a completed negotiation; returns the remote tracks that are new.
    std::vector<std::pair<std::shared_ptr<RemoteTrack>, std::shared_ptr<RtpReceiver>>> apply(
        const Negotiated& negotiated, const std::vector<std::shared_ptr<RtpTransceiver>>& transceivers);
    Result<void> receive(rtp::Message message, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    // Everything the chain has for the wire, in order.
    std::vector<rtp::Message> take_writes();
    void on_writes(std::function<void()> wake) { wake_ = std::move(wake); }
    void close();

    void add_stats(StatsReport& report) const;

private:
    struct Counter {
        std::uint64_t packets = 0, bytes = 0;
        std::uint32_t nacks = 0, plis = 0, firs = 0;
    };
    struct Bound {
        NegotiatedStream stream;
        Counter counter;
    };
    void count_feedback(const rtp::RtcpCompound& compound, std::map<std::uint32_t, Bound>& streams);

    mutable std::mutex mutex_;
    rtp::InterceptorChain chain_;
    Clock clock_;
    std::function<void()> wake_;
    std::map<std::uint32_t, Bound> local_, remote_;
    std::map<std::uint32_t, std::shared_ptr<RemoteTrack>> tracks_;
    bool closed_ = false;
};

}  // namespace quillmarsh::rtc::peer_connection
