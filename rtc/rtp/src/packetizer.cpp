#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {

Packetizer::Packetizer(Config config, std::unique_ptr<Payloader> payloader)
    : config_(config),
      payloader_(std::move(payloader)),
      sequencer_(config.first_sequence_number),
      timestamp_(config.first_timestamp) {}

Result<std::vector<RtpPacket>> Packetizer::packetize(std::span<const std::uint8_t> frame, std::uint32_t samples) {
    auto payloads = payloader_->payload(config_.max_payload_size, frame);
    if (!payloads) return fail(std::move(payloads.error()));
    std::vector<RtpPacket> out;
    out.reserve(payloads->size());
    for (auto& payload : *payloads) {
        RtpPacket packet;
        packet.header.payload_type = config_.payload_type;
        packet.header.sequence_number = sequencer_.next();
        packet.header.timestamp = timestamp_;
        packet.header.ssrc = config_.ssrc;
        packet.payload = std::move(payload);
        out.push_back(std::move(packet));
    }
    if (!out.empty()) out.back().header.marker = true;
    timestamp_ += samples;
    return out;
}

}  // namespace quillmarsh::rtc::rtp
