#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::rtc::sctp {

using quillmarsh::Bytes;

enum class ChunkType : std::uint8_t {
    Data = 0,
    Init = 1,
    InitAck = 2,
    Sack = 3,
    Heartbeat = 4,
    HeartbeatAck = 5,
    Abort = 6,
    Shutdown = 7,
    ShutdownAck = 8,
    Error = 9,
    CookieEcho = 10,
    CookieAck = 11,
    ShutdownComplete = 14,
    Reconfig = 130,
    ForwardTsn = 192,
};

struct DataChunk {
    std::uint32_t tsn = 0;
    std::uint16_t stream = 0;
    std::uint16_t ssn = 0;
    std::uint32_t ppid = 0;
    bool unordered = false;
    bool beginning = false;
    bool ending = false;
    bool immediate = false;  // RFC 7053 I bit
    Bytes payload;
};

// INIT and INIT ACK share one layout; the cookie is carried by INIT ACK only.
struct InitChunk {
    bool ack = false;
    std::uint32_t initiate_tag = 0;
    std::uint32_t a_rwnd = 0;
    std::uint16_t outbound_streams = 0;
    std::uint16_t inbound_streams = 0;
    std::uint32_t initial_tsn = 0;
    bool forward_tsn_supported = false;
    bool reconfig_supported = false;
    Bytes cookie;
};

struct GapBlock {
    std::uint16_t start = 0;  // offsets from the cumulative TSN ack
    std::uint16_t end = 0;
};

struct SackChunk {
    std::uint32_t cumulative_tsn_ack = 0;
    std::uint32_t a_rwnd = 0;
    std::vector<GapBlock> gaps;
    std::vector<std::uint32_t> duplicates;
};

struct HeartbeatChunk {
    bool ack = false;
    Bytes info;  // the heartbeat info parameter's value, echoed back
};

struct AbortChunk {
    Bytes causes;
};

struct ShutdownChunk {
    std::uint32_t cumulative_tsn_ack = 0;
};
struct ShutdownAckChunk {};
struct ShutdownCompleteChunk {};
struct ErrorChunk {
    Bytes causes;
};
struct CookieEchoChunk {
    Bytes cookie;
};
struct CookieAckChunk {};

struct ForwardTsnChunk {
    struct Skipped {
        std::uint16_t stream = 0;
        std::uint16_t ssn = 0;
    };
    std::uint32_t new_cumulative_tsn = 0;
    std::vector<Skipped> skipped;
};

// RFC 6525: the two parameters WebRTC uses to close data channels.
struct OutgoingResetRequest {
    std::uint32_t request_sequence = 0;
    std::uint32_t response_sequence = 0;
    std::uint32_t last_tsn = 0;
    std::vector<std::uint16_t> streams;
};
enum class ReconfigResult : std::uint32_t { Success = 1, Denied = 2, Error = 4, InProgress = 6 };
struct ReconfigResponse {
    std::uint32_t response_sequence = 0;
    ReconfigResult result = ReconfigResult::Success;
};
struct ReconfigChunk {
    std::optional<OutgoingResetRequest> request;
    std::optional<ReconfigResponse> response;
};

struct UnknownChunk {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    Bytes value;
};

using Chunk = std::variant<DataChunk, InitChunk, SackChunk, HeartbeatChunk, AbortChunk, ShutdownChunk, ShutdownAckChunk,
                           ShutdownCompleteChunk, ErrorChunk, CookieEchoChunk, CookieAckChunk, ForwardTsnChunk,
                           ReconfigChunk, UnknownChunk>;

struct CommonHeader {
    std::uint16_t source_port = 0;
    std::uint16_t destination_port = 0;
    std::uint32_t verification_tag = 0;
};

struct Packet {
    CommonHeader header;
    std::vector<Chunk> chunks;
};

inline constexpr std::size_t kCommonHeaderSize = 12;
inline constexpr std::size_t kDataChunkHeaderSize = 16;

// Checks the CRC32c and every chunk's framing.
Result<Packet> parse_packet(std::span<const std::uint8_t> bytes);
// `data` chunks follow the packet's own chunks; the association sends them from its queue without copying.
// `immediate_last` sets the I bit (RFC 7053) on the last of them.
Bytes serialize_packet(const Packet& packet, std::span<const DataChunk* const> data = {}, bool immediate_last = false);
// The bytes a chunk takes on the wire, padding included.
std::size_t serialized_size(const Chunk& chunk);
std::size_t serialized_size(const DataChunk& chunk);

}  // namespace quillmarsh::rtc::sctp
