#pragma once

// PathFeedback over the stack's NACK responder, with the wire and the viewer played by the test:
// packets are written at chosen instants, and transport-wide feedback is built from arrivals (or
// losses) chosen per packet.

#include <map>
#include <optional>

#include "path_feedback/path_feedback.hpp"
#include "quillmarsh/rtc/rtp/nack.hpp"

namespace quillmarsh::host::path_feedback::testing {

using std::chrono::milliseconds;

inline constexpr std::uint32_t kVideo = 0xABCD0001;
inline constexpr std::uint8_t kExtensionId = 4;
inline const Instant kStart = Instant{} + std::chrono::hours(24);

class PathHarness {
public:
    explicit PathHarness(std::uint32_t maximum_kbps) {
        chain.emplace<rtc::rtp::NackResponder>(rtc::rtp::NackResponder::Config{});
        chain.emplace<PathFeedback>(kVideo, maximum_kbps, cells);
        rtc::rtp::StreamInfo info;
        info.ssrc = kVideo;
        info.extensions = {{kExtensionId, std::string(rtc::rtp::kTransportCcUri)}};
        info.feedback = {{"nack", ""}};
        chain.bind_local_stream(info);
    }

    // Writes the next video packet of `rtp_size` bytes (extension included) at `at`; what leaves is kept.
    void send(Instant at, std::size_t rtp_size = 960) {
        rtc::rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = next_sequence_++;
        p.header.ssrc = kVideo;
        const std::uint8_t placeholder[2] = {0, 0};
        (void)p.set_extension(kExtensionId, placeholder);
        p.payload.resize(rtp_size - p.size());
        EXPECT_TRUE(chain.handle_write(rtc::rtp::Message{std::move(p), at}, at));
        drain();
    }

    // Everything that left since the last call; numbered packets join the ones awaiting feedback.
    std::size_t drain() {
        std::size_t count = 0;
        while (auto m = chain.poll_write()) {
            ++count;
            if (!m->is_rtp()) continue;
            auto ext = m->rtp().extension(kExtensionId);
            const auto n = static_cast<std::uint16_t>((*ext)[0] << 8 | (*ext)[1]);
            if (!sent_.contains(n)) sent_[n] = m->time;
        }
        return count;
    }

    // Transport-wide feedback for the numbers [first, first + arrivals.size()), nullopt for a loss.
    void feedback(Instant now, std::uint16_t first, const std::vector<std::optional<Instant>>& arrivals) {
        rtc::rtp::TransportLayerCc cc;
        cc.media_ssrc = kVideo;
        cc.base_sequence_number = first;
        std::optional<Instant> clock;
        for (const auto& a : arrivals) {
            if (!a) {
                cc.statuses.push_back(rtc::rtp::PacketStatus::NotReceived);
                continue;
            }
            if (!clock) {
                const auto since = std::chrono::duration_cast<std::chrono::microseconds>(*a - kStart).count();
                cc.reference_time = static_cast<std::uint32_t>(since / 64000);
                clock = kStart + std::chrono::microseconds(static_cast<std::int64_t>(cc.reference_time) * 64000);
            }
            const auto delta = std::chrono::duration_cast<std::chrono::microseconds>(*a - *clock).count() / 250;
            cc.statuses.push_back(delta >= 0 && delta <= 255 ? rtc::rtp::PacketStatus::SmallDelta
                                                             : rtc::rtp::PacketStatus::LargeDelta);
            cc.deltas.push_back(static_cast<std::int32_t>(delta));
            *clock += std::chrono::microseconds(delta * 250);
        }
        read(rtc::rtp::RtcpCompound{cc}, now);
    }

    void read(rtc::rtp::RtcpCompound compound, Instant now) {
        EXPECT_TRUE(chain.handle_read(rtc::rtp::Message{std::move(compound), now}, now));
        while (chain.poll_read()) {
        }
    }

    Instant sent_at(std::uint16_t number) const { return sent_.at(number); }
    std::uint16_t next_sequence() const { return next_sequence_; }
    std::uint16_t sequence_base() const { return kFirstSequence; }

    std::shared_ptr<LossProtectionCells> cells = make_loss_protection_cells();
    rtc::rtp::InterceptorChain chain;

private:
    static constexpr std::uint16_t kFirstSequence = 40000;
    std::uint16_t next_sequence_ = kFirstSequence;
    std::map<std::uint16_t, Instant> sent_;  // transport-wide number to send time
};

}  // namespace quillmarsh::host::path_feedback::testing
