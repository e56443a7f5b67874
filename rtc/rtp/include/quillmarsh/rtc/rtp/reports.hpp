#pragma once

#include <functional>
#include <map>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::rtc::rtp {

// NTP time (RFC 3550 section 4) at a moment of the monotonic clock.
using NtpClock = std::function<std::uint64_t(Instant)>;
// The calendar as NTP time, anchored once: `wall` is the calendar time at `at`.
NtpClock anchored_ntp_clock(WallTime wall, Instant at);

// Sends a sender report per local stream that has sent packets, every interval.
class SenderReports final : public Interceptor {
public:
    struct Config {
        std::chrono::milliseconds interval{1000};
        NtpClock ntp_clock;  // required: the layer reads no clock of its own
    };
    explicit SenderReports(Config config) : config_(std::move(config)) {}

    void bind_local_stream(const StreamInfo& stream) override;
    void unbind_local_stream(std::uint32_t ssrc) override;
    Result<void> handle_write(Message message, Instant now) override;
    std::optional<Message> poll_write() override { return queue_.pop_or(inner()); }
    void handle_timeout(Instant now) override;
    std::optional<Instant> poll_timeout() const override;

private:
    struct Stream {
        std::uint32_t clock_rate = 90000;
        std::uint32_t packets = 0;
        std::uint32_t octets = 0;
        std::optional<std::uint32_t> last_timestamp;
        Instant last_time{};
    };
    Config config_;
    std::map<std::uint32_t, Stream> streams_;
    std::optional<Instant> next_report_;
    OwnQueue queue_;
};

// Sends receiver reports for the remote streams every interval.
class ReceiverReports final : public Interceptor {
public:
    struct Config {
        std::chrono::milliseconds interval{1000};
        std::uint32_t sender_ssrc = 0;
    };
    explicit ReceiverReports(Config config) : config_(std::move(config)) {}

    void bind_remote_stream(const StreamInfo& stream) override;
    void unbind_remote_stream(std::uint32_t ssrc) override;
    Result<void> handle_read(Message message, Instant now) override;
    std::optional<Message> poll_write() override { return queue_.pop_or(inner()); }
    void handle_timeout(Instant now) override;
    std::optional<Instant> poll_timeout() const override;

private:
    struct Stream {
        std::uint32_t clock_rate = 90000;
        bool started = false;
        std::uint16_t base = 0;
        std::uint16_t max = 0;
        std::uint32_t cycles = 0;
        std::uint32_t received = 0;
        std::uint32_t expected_prior = 0;
        std::uint32_t received_prior = 0;
        double jitter = 0;
        std::optional<std::int64_t> last_transit;
        std::uint32_t last_sender_report = 0;
        std::optional<Instant> last_sender_report_at;

        void add(const RtpHeader& header, Instant now);
        ReceptionReport report(std::uint32_t ssrc, Instant now);
    };
    Config config_;
    std::map<std::uint32_t, Stream> streams_;
    std::optional<Instant> next_report_;
    OwnQueue queue_;
};

}  // namespace quillmarsh::rtc::rtp
