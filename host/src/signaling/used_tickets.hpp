#pragma once

// The tickets that have admitted a session: what keeps each ticket to one use.

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace quillmarsh::host::signaling {

// SHA-256 of a ticket's signed text.
using TicketDigest = std::array<std::uint8_t, 32>;

struct TicketDigestHash {
    std::size_t operator()(const TicketDigest& digest) const {
        std::size_t value;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

// Digest to the ticket's expiresAt, whole Unix seconds.
using UsedTickets = std::unordered_map<TicketDigest, std::uint64_t, TicketDigestHash>;

}  // namespace quillmarsh::host::signaling
