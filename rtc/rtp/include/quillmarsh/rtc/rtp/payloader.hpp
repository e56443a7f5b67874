#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/rtp/nal_unit_reader.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

namespace quillmarsh::rtc::rtp {

using Payload = std::vector<std::uint8_t>;

// Splits one media frame into RTP payloads of at most `max_size` bytes.
class Payloader {
public:
    virtual ~Payloader() = default;
    virtual Result<std::vector<Payload>> payload(std::size_t max_size, std::span<const std::uint8_t> frame) = 0;
};

// Turns RTP payloads back into media: Annex B NAL units for video, the frame itself for Opus.
// An empty result means the payload was a part of something still incomplete.
class Depacketizer {
public:
    virtual ~Depacketizer() = default;
    virtual Result<std::vector<std::uint8_t>> depacketize(std::span<const std::uint8_t> payload) = 0;
};

// H.264, RFC 6184 packetization-mode 1: single NAL unit, STAP-A and FU-A. The frame is Annex B.
class H264Payloader final : public Payloader {
public:
    Result<std::vector<Payload>> payload(std::size_t max_size, std::span<const std::uint8_t> frame) override;
};
class H264Depacketizer final : public Depacketizer {
public:
    Result<std::vector<std::uint8_t>> depacketize(std::span<const std::uint8_t> payload) override;

private:
    NalUnitReader reader_{NalCodec::H264};
};

// H.265, RFC 7798 without DONL: single NAL unit, aggregation packets and fragmentation units.
class H265Payloader final : public Payloader {
public:
    Result<std::vector<Payload>> payload(std::size_t max_size, std::span<const std::uint8_t> frame) override;
};
class H265Depacketizer final : public Depacketizer {
public:
    Result<std::vector<std::uint8_t>> depacketize(std::span<const std::uint8_t> payload) override;

private:
    NalUnitReader reader_{NalCodec::H265};
};

// Opus, RFC 7587: one Opus packet per RTP payload.
class OpusPayloader final : public Payloader {
public:
    Result<std::vector<Payload>> payload(std::size_t max_size, std::span<const std::uint8_t> frame) override;
};
class OpusDepacketizer final : public Depacketizer {
public:
    Result<std::vector<std::uint8_t>> depacketize(std::span<const std::uint8_t> payload) override;
};

// The NAL units of an Annex B byte stream, without their start codes.
std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> stream);

// A 16-bit sequence counter that wraps.
class Sequencer {
public:
    explicit Sequencer(std::uint16_t first) : next_(first) {}
    std::uint16_t next() { return next_++; }
    std::uint16_t peek() const { return next_; }

private:
    std::uint16_t next_;
};

// Builds the RTP packets of one stream around a payloader: numbering, timestamps, the marker bit.
class Packetizer {
public:
    struct Config {
        std::size_t max_payload_size = 1200;
        std::uint8_t payload_type = 0;
        std::uint32_t ssrc = 0;
        std::uint32_t clock_rate = 90000;
        std::uint16_t first_sequence_number = 0;
        std::uint32_t first_timestamp = 0;
    };
    Packetizer(Config config, std::unique_ptr<Payloader> payloader);

    // The packets of one frame stamped with the current timestamp, which then advances by `samples`.
    Result<std::vector<RtpPacket>> packetize(std::span<const std::uint8_t> frame, std::uint32_t samples);
    // Moves the timestamp forward without sending, after a gap in the media.
    void skip_samples(std::uint32_t samples) { timestamp_ += samples; }
    std::uint32_t timestamp() const { return timestamp_; }
    const Config& config() const { return config_; }

private:
    Config config_;
    std::unique_ptr<Payloader> payloader_;
    Sequencer sequencer_;
    std::uint32_t timestamp_;
};

}  // namespace quillmarsh::rtc::rtp
