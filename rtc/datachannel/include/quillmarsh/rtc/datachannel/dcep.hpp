#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::datachannel {

// SCTP payload protocol identifiers of WebRTC (RFC 8831 section 8).
enum class Ppid : std::uint32_t {
    Dcep = 50,
    String = 51,
    StringPartial = 52,  // deprecated, still accepted
    Binary = 53,
    BinaryPartial = 54,  // deprecated, still accepted
    StringEmpty = 56,
    BinaryEmpty = 57,
};

enum class Reliability { Reliable, MaxRetransmits, MaxLifetime };

// DATA_CHANNEL_OPEN (RFC 8832 section 5.1).
struct OpenMessage {
    bool ordered = true;
    Reliability reliability = Reliability::Reliable;
    std::uint32_t reliability_parameter = 0;  // retransmissions, or lifetime in milliseconds
    std::uint16_t priority = 0;
    std::string label;
    std::string protocol;
};
struct AckMessage {};
using DcepMessage = std::variant<OpenMessage, AckMessage>;

Result<DcepMessage> parse_dcep(std::span<const std::uint8_t> bytes);
Bytes serialize_dcep(const DcepMessage& message);

}  // namespace quillmarsh::rtc::datachannel
