#pragma once

#include <cstdint>

namespace quillmarsh::realtime {

inline constexpr std::uint64_t kHighestSignalSeq = 9007199254740991;  // 2^53 - 1

// The sequence numbers accepted from one sender: the highest so far and the 63 below it.
class ReplayWindow {
public:
    // Records `seq` and returns true when it is new and within the window; changes nothing otherwise.
    bool accept(std::uint64_t seq);

    std::uint64_t highest() const { return highest_; }
    std::uint64_t bits() const { return bits_; }

private:
    std::uint64_t highest_ = 0;
    std::uint64_t bits_ = 0;  // bit i: highest_ - i was accepted
};

}  // namespace quillmarsh::realtime
