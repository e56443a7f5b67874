#pragma once

// The outermost layer of the chain: numbers every packet with the transport-wide sequence
// extension, records what leaves, limits resends to a budget and measures the path rate factor; turns
// the viewer's transport-wide feedback into the path rate cap, NACKs into the lost-packet count and
// picture loss into keyframe requests.

#include <map>
#include <memory>

#include "path_feedback/keyframe_requests.hpp"
#include "path_feedback/loss_protection_cells.hpp"
#include "path_feedback/nack_memory.hpp"
#include "path_feedback/retransmission_budget.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::host::path_feedback {

class PathFeedback final : public rtc::rtp::Interceptor {
public:
    PathFeedback(std::uint32_t video_ssrc, std::uint32_t maximum_kbps, std::shared_ptr<LossProtectionCells> cells);

    void bind_local_stream(const rtc::rtp::StreamInfo& stream) override;
    void unbind_local_stream(std::uint32_t ssrc) override;
    Result<void> handle_write(rtc::rtp::Message message, rtc::rtp::Instant now) override;
    std::optional<rtc::rtp::Message> poll_write() override;
    Result<void> handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) override;
    void handle_timeout(rtc::rtp::Instant now) override;
    std::optional<rtc::rtp::Instant> poll_timeout() const override { return earliest(keyframes_.deadline()); }

private:
    // False when the packet is a resend that does not fit the budget.
    bool leaves(const rtc::rtp::RtpPacket& packet, std::uint8_t extension_id, Instant now);
    void update_rate_factor(double sent_kbps, Instant now);
    void handle_feedback(const rtc::rtp::RtcpPacket& packet, Instant now);

    std::uint32_t video_ssrc_;
    std::uint32_t maximum_kbps_;
    std::shared_ptr<LossProtectionCells> cells_;
    std::uint16_t transport_counter_ = 0;
    std::map<std::uint32_t, std::uint8_t> extension_ids_;
    std::map<std::uint32_t, std::uint16_t> highest_sent_;
    RetransmissionBudget budget_;
    std::optional<Instant> last_factor_update_;
    std::deque<std::pair<Instant, double>> video_bitrate_samples_;
    NackMemory nacked_;
    KeyframeRequests keyframes_;
    std::optional<std::pair<std::uint32_t, std::uint8_t>> last_fir_;
};

}  // namespace quillmarsh::host::path_feedback
