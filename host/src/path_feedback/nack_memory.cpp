#include "path_feedback/nack_memory.hpp"

namespace quillmarsh::host::path_feedback {

std::uint32_t NackMemory::count_new(const rtc::rtp::GenericNack& nack) {
    std::uint32_t count = 0;
    auto take = [&](std::uint16_t number) {
        if (!set_.insert(number).second) return;
        ring_.push_back(number);
        ++count;
        if (ring_.size() > kCapacity) {
            set_.erase(ring_.front());
            ring_.pop_front();
        }
    };
    for (const auto& pair : nack.pairs) {
        take(pair.packet_id);
        for (int i = 0; i < 16; ++i) {
            if (pair.lost_bitmask >> i & 1) take(static_cast<std::uint16_t>(pair.packet_id + 1 + i));
        }
    }
    return count;
}

}  // namespace quillmarsh::host::path_feedback
