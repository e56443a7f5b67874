#include "quillmarsh/realtime/replay_window.hpp"

namespace quillmarsh::realtime {

bool ReplayWindow::accept(std::uint64_t seq) {
    if (seq < 1 || seq > kHighestSignalSeq) return false;
    if (seq > highest_) {
        const std::uint64_t shift = seq - highest_;
        bits_ = (shift < 64 ? bits_ << shift : 0) | 1;
        highest_ = seq;
        return true;
    }
    const std::uint64_t behind = highest_ - seq;
    if (behind > 63) return false;
    const std::uint64_t bit = std::uint64_t{1} << behind;
    if (bits_ & bit) return false;
    bits_ |= bit;
    return true;
}

}  // namespace quillmarsh::realtime
