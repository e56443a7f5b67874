#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillmarsh {

// An owned run of octets: a datagram, a payload, a key.
using Bytes = std::vector<std::uint8_t>;
// Octets read in place.
using ByteView = std::span<const std::uint8_t>;

}  // namespace quillmarsh
