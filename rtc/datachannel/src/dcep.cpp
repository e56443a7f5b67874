#include "quillmarsh/rtc/datachannel/dcep.hpp"

namespace quillmarsh::rtc::datachannel {

namespace {

constexpr std::uint8_t kOpen = 0x03;
constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kUnorderedBit = 0x80;
constexpr std::size_t kOpenHeaderSize = 12;

std::uint8_t channel_type(const OpenMessage& m) {
    std::uint8_t type = m.reliability == Reliability::Reliable ? 0x00 : m.reliability == Reliability::MaxRetransmits ? 0x01 : 0x02;
    return m.ordered ? type : static_cast<std::uint8_t>(type | kUnorderedBit);
}

}  // namespace

Result<DcepMessage> parse_dcep(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail("empty data channel control message", ErrorKind::InvalidData);
    if (bytes[0] == kAck) return AckMessage{};
    if (bytes[0] != kOpen) return fail(fmt::format("unknown data channel control message {}", bytes[0]), ErrorKind::InvalidData);
    if (bytes.size() < kOpenHeaderSize) return fail("truncated DATA_CHANNEL_OPEN", ErrorKind::InvalidData);
    OpenMessage m;
    std::uint8_t type = bytes[1];
    m.ordered = !(type & kUnorderedBit);
    switch (type & ~kUnorderedBit) {
        case 0x00: m.reliability = Reliability::Reliable; break;
        case 0x01: m.reliability = Reliability::MaxRetransmits; break;
        case 0x02: m.reliability = Reliability::MaxLifetime; break;
        default: return fail(fmt::format("unknown data channel type {}", type), ErrorKind::InvalidData);
    }
    m.priority = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    m.reliability_parameter = std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 | std::uint32_t{bytes[6]} << 8 | bytes[7];
    std::size_t label_length = static_cast<std::size_t>(bytes[8] << 8 | bytes[9]);
    std::size_t protocol_length = static_cast<std::size_t>(bytes[10] << 8 | bytes[11]);
    if (bytes.size() < kOpenHeaderSize + label_length + protocol_length) return fail("truncated DATA_CHANNEL_OPEN", ErrorKind::InvalidData);
    auto text = [&](std::size_t at, std::size_t n) { return std::string(reinterpret_cast<const char*>(bytes.data()) + at, n); };
    m.label = text(kOpenHeaderSize, label_length);
    m.protocol = text(kOpenHeaderSize + label_length, protocol_length);
    return m;
}

Bytes serialize_dcep(const DcepMessage& message) {
    if (std::holds_alternative<AckMessage>(message)) return {kAck};
    const auto& m = std::get<OpenMessage>(message);
    Bytes out{kOpen,
              channel_type(m),
              static_cast<std::uint8_t>(m.priority >> 8),
              static_cast<std::uint8_t>(m.priority),
              static_cast<std::uint8_t>(m.reliability_parameter >> 24),
              static_cast<std::uint8_t>(m.reliability_parameter >> 16),
              static_cast<std::uint8_t>(m.reliability_parameter >> 8),
              static_cast<std::uint8_t>(m.reliability_parameter),
              static_cast<std::uint8_t>(m.label.size() >> 8),
              static_cast<std::uint8_t>(m.label.size()),
              static_cast<std::uint8_t>(m.protocol.size() >> 8),
              static_cast<std::uint8_t>(m.protocol.size())};
    out.insert(out.end(), m.label.begin(), m.label.end());
    out.insert(out.end(), m.protocol.begin(), m.protocol.end());
    return out;
}

}  // namespace quillmarsh::rtc::datachannel
