#include "flexfec/flexfec_sender.hpp"

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::flexfec {
namespace {

std::uint16_t random_sequence() {
    std::array<std::uint8_t, 2> bytes{};
    crypto::random_bytes(bytes);
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

FlexFecSender::FlexFecSender(std::uint32_t protected_ssrc, std::shared_ptr<path_feedback::LossProtectionCells> cells,
                             std::function<std::uint16_t()> first_sequence)
    : protected_ssrc_(protected_ssrc),
      cells_(std::move(cells)),
      first_sequence_(first_sequence ? std::move(first_sequence) : random_sequence) {}

void FlexFecSender::bind_local_stream(const rtc::rtp::StreamInfo& stream) {
    if (stream.ssrc == protected_ssrc_ && stream.repair_ssrc && stream.repair_payload_type) {
        binding_ = Binding{*stream.repair_ssrc, *stream.repair_payload_type, first_sequence_(), 0, 0};
    }
    Interceptor::bind_local_stream(stream);
}

void FlexFecSender::unbind_local_stream(std::uint32_t ssrc) {
    if (ssrc == protected_ssrc_) binding_.reset();
    Interceptor::unbind_local_stream(ssrc);
}

Result<void> FlexFecSender::handle_write(rtc::rtp::Message message, rtc::rtp::Instant now) {
    if (!binding_ || !message.is_rtp() || message.rtp().header.ssrc != protected_ssrc_) {
        return Interceptor::handle_write(std::move(message), now);
    }
    return protect(std::move(message));
}

Result<void> FlexFecSender::protect(rtc::rtp::Message message) {
    auto& b = *binding_;
    const std::uint8_t share = cells_->flexfec_share.load(std::memory_order_relaxed);
    const auto& packet = message.rtp();
    if (b.packets > 0 && packet.header.sequence_number != static_cast<std::uint16_t>(b.block_base + b.packets)) {
        b.packets = 0;  // a gap: the open block can no longer be rebuilt whole
    }
    if (b.packets == 0) b.block_base = packet.header.sequence_number;
    auto& bytes = block_[b.packets];
    bytes.clear();
    rtc::rtp::serialize_into(packet, bytes);
    ++b.packets;
    const bool closes = packet.header.marker || b.packets == kMaxBlockPackets;
    if (!closes) {
        queue_.push(std::move(message));
        return {};
    }
    const std::uint32_t timestamp = packet.header.timestamp;
    const auto time = message.time;
    queue_.push(std::move(message));
    auto emitted = share == 0 ? Result<void>{} : emit_repairs(timestamp, time, share);
    b.packets = 0;
    return emitted;
}

Result<void> FlexFecSender::emit_repairs(std::uint32_t timestamp, rtc::rtp::Instant time, std::uint8_t share) {
    auto& b = *binding_;
    const std::span<const std::vector<std::uint8_t>> block(block_.data(), b.packets);
    const std::size_t r = repair_count(b.packets, share);
    for (std::size_t k = 0; k < r; ++k) {
        auto payload = build_repair_payload(block, k, r, protected_ssrc_, b.block_base);
        if (!payload) return fail(std::move(payload.error()));
        rtc::rtp::RtpPacket repair;
        repair.header.payload_type = b.repair_payload_type;
        repair.header.sequence_number = b.next_sequence++;
        repair.header.timestamp = timestamp;
        repair.header.ssrc = b.repair_ssrc;
        repair.payload = std::move(*payload);
        queue_.push(rtc::rtp::Message{std::move(repair), time});
    }
    return {};
}

}  // namespace quillmarsh::host::flexfec
