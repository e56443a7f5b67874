#include "video_packetizer/video_packetizer.hpp"

#include <array>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::video_packetizer {
namespace {

template <class T>
T random_value() {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    crypto::random_bytes(bytes);
    T value = 0;
    for (std::uint8_t b : bytes) value = static_cast<T>((value << 8) | b);
    return value;
}

// Minimum and maximum playout delay 0: show each frame as soon as it is decoded.
constexpr std::array<std::uint8_t, 3> kNoPlayoutDelay{0, 0, 0};

}  // namespace

std::uint64_t ticks_between(runtime::Instant first, runtime::Instant at) {
    if (at <= first) return 0;
    const auto nanoseconds = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - first).count());
    return static_cast<std::uint64_t>(nanoseconds * 90'000 / 1'000'000'000);
}

VideoPacketizer::VideoPacketizer(PacketizerConfig config)
    : VideoPacketizer(config, random_value<std::uint32_t>(), random_value<std::uint16_t>()) {}

VideoPacketizer::VideoPacketizer(PacketizerConfig config, std::uint32_t timestamp_offset, std::uint16_t first_sequence)
    : config_(config), timestamp_offset_(timestamp_offset), sequencer_(first_sequence) {}

std::uint32_t VideoPacketizer::timestamp_for(runtime::Instant captured_at) {
    if (!first_capture_) first_capture_ = captured_at;
    last_ticks_ = std::max(ticks_between(*first_capture_, captured_at), last_ticks_);
    return static_cast<std::uint32_t>(timestamp_offset_ + last_ticks_);
}

Result<std::vector<rtc::rtp::RtpPacket>> VideoPacketizer::packetize(const PacketizerFrame& frame) {
    if (frame.hevc && !config_.h265_negotiated) return fail("H.265 was not negotiated with this viewer");
    const std::uint32_t timestamp = timestamp_for(frame.captured_at);

    Result<std::vector<rtc::rtp::Payload>> payloads;
    if (frame.hevc) {
        const std::vector<std::uint8_t> rewritten = rewrite_h265_access_unit(frame.data);
        payloads = h265_.payload(kMaxPayloadSize, rewritten);
    } else {
        payloads = h264_.payload(kMaxPayloadSize, frame.data);
    }
    if (!payloads) return std::unexpected(payloads.error());

    std::vector<rtc::rtp::RtpPacket> packets;
    packets.reserve(payloads->size());
    for (auto& payload : *payloads) {
        rtc::rtp::RtpPacket packet;
        packet.header.payload_type = frame.hevc ? config_.h265_payload_type : config_.h264_payload_type;
        packet.header.timestamp = timestamp;
        packet.header.ssrc = config_.ssrc;
        packet.payload = std::move(payload);
        if (config_.playout_delay_id) {
            if (auto added = packet.set_extension(*config_.playout_delay_id, kNoPlayoutDelay); !added) {
                return std::unexpected(added.error());
            }
        }
        packets.push_back(std::move(packet));
    }
    // Numbered only once the whole frame is built, so a failed frame leaves no hole for the viewer to ask for.
    for (auto& packet : packets) packet.header.sequence_number = sequencer_.next();
    if (!packets.empty()) packets.back().header.marker = true;
    return packets;
}

}  // namespace quillmarsh::host::video_packetizer
