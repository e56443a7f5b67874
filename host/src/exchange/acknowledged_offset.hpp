#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace quillmarsh::host::exchange {

// The mark a sender leaves on its acknowledged offset when it ends.
inline constexpr std::uint64_t kSendEnded = std::numeric_limits<std::uint64_t>::max();

// Takes a viewer's acknowledgement when acknowledged <= offset <= sent. A compare-and-swap, so an
// acknowledgement racing the sender's end never erases its mark and the ended send is swept.
bool raise_acknowledged(std::atomic<std::uint64_t>& acknowledged, std::uint64_t offset, std::uint64_t sent);

}  // namespace quillmarsh::host::exchange
