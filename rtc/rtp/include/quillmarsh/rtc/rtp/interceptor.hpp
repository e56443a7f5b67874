#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

namespace quillmarsh::rtc::rtp {

using quillmarsh::Instant;

inline constexpr std::string_view kTransportCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
inline constexpr std::string_view kMidUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr std::string_view kRtpStreamIdUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
inline constexpr std::string_view kRepairedRtpStreamIdUri = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
inline constexpr std::string_view kPlayoutDelayUri = "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

struct NegotiatedExtension {
    std::uint8_t id = 0;
    std::string uri;
    bool operator==(const NegotiatedExtension&) const = default;
};

struct Feedback {
    std::string type;       // "nack", "transport-cc", "ccm"
    std::string parameter;  // "pli", "fir" or empty
    bool operator==(const Feedback&) const = default;
};

// What the chain learns about a stream when it is bound.
struct StreamInfo {
    std::uint32_t ssrc = 0;
    std::optional<std::uint32_t> repair_ssrc;
    std::optional<std::uint8_t> repair_payload_type;
    std::uint8_t payload_type = 0;
    std::string mime_type;  // "video/H264"
    std::uint32_t clock_rate = 90000;
    std::vector<NegotiatedExtension> extensions;
    std::vector<Feedback> feedback;

    std::optional<std::uint8_t> extension_id(std::string_view uri) const;
    bool has_feedback(std::string_view type, std::string_view parameter = {}) const;
    bool operator==(const StreamInfo&) const = default;
};

// One RTP packet or one RTCP compound on its way through the chain.
struct Message {
    std::variant<RtpPacket, RtcpCompound> body;
    Instant time{};  // send or receive time

    bool is_rtp() const { return std::holds_alternative<RtpPacket>(body); }
    RtpPacket& rtp() { return std::get<RtpPacket>(body); }
    const RtpPacket& rtp() const { return std::get<RtpPacket>(body); }
    RtcpCompound& rtcp() { return std::get<RtcpCompound>(body); }
    const RtcpCompound& rtcp() const { return std::get<RtcpCompound>(body); }
};

// One layer of the chain. Writes and reads enter at the outermost layer and travel inward; a layer
// that makes packets of its own (reports, feedback, retransmissions) queues them, and its poll_write
// hands them out before whatever the inner layers have. Every operation a layer does not override
// goes straight to the layer inside it.
class Interceptor {
public:
    virtual ~Interceptor() = default;

    virtual void bind_local_stream(const StreamInfo& stream) { inner_->bind_local_stream(stream); }
    virtual void unbind_local_stream(std::uint32_t ssrc) { inner_->unbind_local_stream(ssrc); }
    virtual void bind_remote_stream(const StreamInfo& stream) { inner_->bind_remote_stream(stream); }
    virtual void unbind_remote_stream(std::uint32_t ssrc) { inner_->unbind_remote_stream(ssrc); }

    virtual Result<void> handle_write(Message message, Instant now) { return inner_->handle_write(std::move(message), now); }
    virtual std::optional<Message> poll_write() { return inner_->poll_write(); }
    virtual Result<void> handle_read(Message message, Instant now) { return inner_->handle_read(std::move(message), now); }
    virtual void handle_timeout(Instant now) { inner_->handle_timeout(now); }
    virtual std::optional<Instant> poll_timeout() const { return inner_->poll_timeout(); }

protected:
    Interceptor& inner() { return *inner_; }
    const Interceptor& inner() const { return *inner_; }
    // This layer's deadline combined with the inner layers'.
    std::optional<Instant> earliest(std::optional<Instant> own) const;

private:
    friend class InterceptorChain;
    Interceptor* inner_ = nullptr;
};

// A layer's own outgoing packets, handed out by its poll_write before the inner layers' packets.
class OwnQueue {
public:
    void push(Message message) { queue_.push_back(std::move(message)); }
    std::optional<Message> pop_or(Interceptor& inner);

private:
    std::deque<Message> queue_;
};

// The layers in registration order: each added layer wraps every layer added before it, so the
// last one added is the first to see writes and reads. Innermost sit the wire (writes) and the
// application (reads).
class InterceptorChain {
public:
    InterceptorChain();
    ~InterceptorChain();
    InterceptorChain(InterceptorChain&&) noexcept;
    InterceptorChain& operator=(InterceptorChain&&) noexcept;

    template <class T, class... A>
    T& emplace(A&&... args) {
        auto layer = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *layer;
        add(std::move(layer));
        return ref;
    }
    void add(std::unique_ptr<Interceptor> layer);
    std::size_t size() const { return layers_.size() - 1; }  // registered layers

    void bind_local_stream(const StreamInfo& stream) { outer().bind_local_stream(stream); }
    void unbind_local_stream(std::uint32_t ssrc) { outer().unbind_local_stream(ssrc); }
    void bind_remote_stream(const StreamInfo& stream) { outer().bind_remote_stream(stream); }
    void unbind_remote_stream(std::uint32_t ssrc) { outer().unbind_remote_stream(ssrc); }

    Result<void> handle_write(Message message, Instant now) { return outer().handle_write(std::move(message), now); }
    // The next message for the wire.
    std::optional<Message> poll_write() { return outer().poll_write(); }
    Result<void> handle_read(Message message, Instant now) { return outer().handle_read(std::move(message), now); }
    // The next message for the application.
    std::optional<Message> poll_read();
    void handle_timeout(Instant now) { outer().handle_timeout(now); }
    std::optional<Instant> poll_timeout() const { return outer().poll_timeout(); }

private:
    class Ends;
    Interceptor& outer() const { return *layers_.back(); }

    std::vector<std::unique_ptr<Interceptor>> layers_;  // layers_[0] is the innermost end
};

}  // namespace quillmarsh::rtc::rtp
