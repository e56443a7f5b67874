#pragma once

// The RTP numbering of the video stream: one packetizer per stream task, kept for the whole session,
// so timestamps and sequence numbers run on across capture and encoder rebuilds.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::video_packetizer {

// Payloads stay below the path MTU with room for SRTP, extensions and the FlexFEC header.
inline constexpr std::size_t kMaxPayloadSize = 1148;
inline constexpr std::uint8_t kDefaultH264PayloadType = 102;

struct PacketizerConfig {
    std::uint32_t ssrc = 0;
    std::uint8_t h264_payload_type = kDefaultH264PayloadType;
    bool h265_negotiated = false;
    std::uint8_t h265_payload_type = 0;
    std::optional<std::uint8_t> playout_delay_id;  // present when negotiated with an id in 1..255
};

// The frame as the packetizer sees it: one Annex B access unit.
struct PacketizerFrame {
    std::span<const std::uint8_t> data;
    bool hevc = false;
    runtime::Instant captured_at{};
};

class VideoPacketizer {
public:
    // Random timestamp offset and sequence start.
    explicit VideoPacketizer(PacketizerConfig config);
    // Fixed ones, for tests that check the numbering.
    VideoPacketizer(PacketizerConfig config, std::uint32_t timestamp_offset, std::uint16_t first_sequence);

    Result<std::vector<rtc::rtp::RtpPacket>> packetize(const PacketizerFrame& frame);

    std::uint32_t timestamp_offset() const { return timestamp_offset_; }
    std::uint16_t next_sequence() const { return sequencer_.peek(); }

private:
    std::uint32_t timestamp_for(runtime::Instant captured_at);

    PacketizerConfig config_;
    std::uint32_t timestamp_offset_;
    rtc::rtp::Sequencer sequencer_;
    std::optional<runtime::Instant> first_capture_;
    std::uint64_t last_ticks_ = 0;
    rtc::rtp::H264Payloader h264_;
    rtc::rtp::H265Payloader h265_;
};

// 90 kHz ticks from `first` to `at`, 0 when `at` lies before it.
std::uint64_t ticks_between(runtime::Instant first, runtime::Instant at);

// Each NAL unit behind a four-byte start code, trailing zero bytes cut: what the H.265 payloader takes.
std::vector<std::uint8_t> rewrite_h265_access_unit(std::span<const std::uint8_t> data);

}  // namespace quillmarsh::host::video_packetizer
