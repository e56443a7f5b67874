#pragma once

#include <map>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::rtc::rtp {

// Numbers outgoing packets of local streams that negotiated the transport-wide sequence extension.
class TransportCcSender final : public Interceptor {
public:
    void bind_local_stream(const StreamInfo& stream) override;
    void unbind_local_stream(std::uint32_t ssrc) override;
    Result<void> handle_write(Message message, Instant now) override;

private:
    std::map<std::uint32_t, std::uint8_t> extension_ids_;
    std::uint16_t next_ = 0;
};

// Reports the arrival times of incoming numbered packets in transport-wide feedback, every interval.
class TransportCcReceiver final : public Interceptor {
public:
    struct Config {
        std::chrono::milliseconds interval{100};
        std::uint32_t sender_ssrc = 0;
    };
    explicit TransportCcReceiver(Config config) : config_(config) {}

    void bind_remote_stream(const StreamInfo& stream) override;
    void unbind_remote_stream(std::uint32_t ssrc) override;
    Result<void> handle_read(Message message, Instant now) override;
    std::optional<Message> poll_write() override { return queue_.pop_or(inner()); }
    void handle_timeout(Instant now) override;
    std::optional<Instant> poll_timeout() const override;

private:
    void send_feedback(Instant now);

    Config config_;
    std::map<std::uint32_t, std::uint8_t> extension_ids_;
    std::map<std::int64_t, Instant> arrivals_;  // unwrapped sequence number to arrival
    std::optional<std::int64_t> last_unwrapped_;
    std::optional<std::int64_t> next_base_;  // the first number the next feedback covers
    std::uint32_t media_ssrc_ = 0;
    std::uint8_t feedback_count_ = 0;
    std::optional<Instant> next_feedback_;
    std::optional<Instant> origin_;  // the zero of the reference time
    OwnQueue queue_;
};

}  // namespace quillmarsh::rtc::rtp
