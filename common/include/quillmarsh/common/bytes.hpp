#pragma once

#include <cstdint>
#include <vector>

namespace quillmarsh {

// An owned run of octets: a datagram, a payload, a key.
using Bytes = std::vector<std::uint8_t>;

}  // namespace quillmarsh
