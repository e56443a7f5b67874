#pragma once

// The video packets the viewer has asked for, so a number NACKed again is counted once until 4096
// newer numbers were counted.

#include <cstdint>
#include <deque>
#include <unordered_set>

#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"

namespace quillmarsh::host::path_feedback {

class NackMemory {
public:
    static constexpr std::size_t kCapacity = 4096;

    // The numbers of `nack` not counted before.
    std::uint32_t count_new(const rtc::rtp::GenericNack& nack);

private:
    std::unordered_set<std::uint16_t> set_;
    std::deque<std::uint16_t> ring_;
};

}  // namespace quillmarsh::host::path_feedback
