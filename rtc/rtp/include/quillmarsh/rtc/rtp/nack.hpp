#pragma once

#include <map>
#include <unordered_map>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::rtc::rtp {

// Receiver side: asks for missing packets of remote streams that negotiated "nack".
class NackGenerator final : public Interceptor {
public:
    struct Config {
        std::size_t log_size = 512;  // packets remembered per stream; a power of two
        std::chrono::milliseconds interval{100};
        std::uint16_t skip_last = 0;        // newest packets not yet asked for
        std::uint32_t max_nacks_per_packet = 0;  // 0 asks forever
        std::uint32_t sender_ssrc = 0;
    };
    explicit NackGenerator(Config config) : config_(config) {}

    void bind_remote_stream(const StreamInfo& stream) override;
    void unbind_remote_stream(std::uint32_t ssrc) override;
    Result<void> handle_read(Message message, Instant now) override;
    std::optional<Message> poll_write() override { return queue_.pop_or(inner()); }
    void handle_timeout(Instant now) override;
    std::optional<Instant> poll_timeout() const override;

private:
    class ReceiveLog {
    public:
        explicit ReceiveLog(std::size_t size) : received_(size, false) {}
        void add(std::uint16_t sequence_number);
        std::vector<std::uint16_t> missing(std::uint16_t skip_last) const;

    private:
        bool get(std::uint16_t s) const { return received_[s % received_.size()]; }
        void set(std::uint16_t s, bool v) { received_[s % received_.size()] = v; }
        std::vector<bool> received_;
        bool started_ = false;
        std::uint16_t end_ = 0;               // newest sequence number received
        std::uint16_t last_consecutive_ = 0;  // every packet up to here arrived or was given up
    };
    struct Stream {
        ReceiveLog log;
        std::unordered_map<std::uint16_t, std::uint32_t> asked;  // times each missing packet was asked for
    };

    Config config_;
    std::map<std::uint32_t, Stream> streams_;
    std::optional<Instant> next_round_;
    OwnQueue queue_;
};

// Sender side: keeps sent packets of local streams that negotiated "nack" and resends them, with
// their original numbers (no RTX), when the peer asks.
class NackResponder final : public Interceptor {
public:
    struct Config {
        std::size_t buffer_size = 1024;  // packets kept per stream; a power of two
    };
    explicit NackResponder(Config config) : config_(config) {}

    void bind_local_stream(const StreamInfo& stream) override;
    void unbind_local_stream(std::uint32_t ssrc) override;
    Result<void> handle_write(Message message, Instant now) override;
    std::optional<Message> poll_write() override { return queue_.pop_or(inner()); }
    Result<void> handle_read(Message message, Instant now) override;

private:
    using Slots = std::vector<std::optional<RtpPacket>>;
    Config config_;
    std::map<std::uint32_t, Slots> streams_;
    OwnQueue queue_;
};

}  // namespace quillmarsh::rtc::rtp
