#pragma once

// Adds FlexFEC-03 repair packets behind each block of the protected video stream: a block closes at
// an access unit's last packet or at 48 packets, and the FlexFEC share decides how many repairs follow.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "path_feedback/loss_protection_cells.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "flexfec/flexfec_repair.hpp"

namespace quillmarsh::host::flexfec {

class FlexFecSender final : public rtc::rtp::Interceptor {
public:
    // `first_sequence` draws the first repair sequence number of every binding.
    FlexFecSender(std::uint32_t protected_ssrc, std::shared_ptr<path_feedback::LossProtectionCells> cells,
                  std::function<std::uint16_t()> first_sequence = {});

    void bind_local_stream(const rtc::rtp::StreamInfo& stream) override;
    void unbind_local_stream(std::uint32_t ssrc) override;
    Result<void> handle_write(rtc::rtp::Message message, rtc::rtp::Instant now) override;
    std::optional<rtc::rtp::Message> poll_write() override { return queue_.pop_or(inner()); }

private:
    struct Binding {
        std::uint32_t repair_ssrc = 0;
        std::uint8_t repair_payload_type = 0;
        std::uint16_t next_sequence = 0;
        std::uint16_t block_base = 0;
        std::size_t packets = 0;  // of the open block
    };
    Result<void> protect(rtc::rtp::Message message);
    Result<void> emit_repairs(std::uint32_t timestamp, rtc::rtp::Instant time, std::uint8_t share);

    std::uint32_t protected_ssrc_;
    std::shared_ptr<path_feedback::LossProtectionCells> cells_;
    std::function<std::uint16_t()> first_sequence_;
    std::optional<Binding> binding_;
    // The open block's wire bytes; the buffers keep their capacity from block to block.
    std::array<std::vector<std::uint8_t>, kMaxBlockPackets> block_;
    rtc::rtp::OwnQueue queue_;
};

}  // namespace quillmarsh::host::flexfec
