#pragma once

// The decoder's sample times: a plain counter given to each input, mapped back to the access unit's RTP
// timestamp when the picture comes out.

#include <cstdint>
#include <map>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::decoder {

inline constexpr std::size_t kMaxPendingTimes = 64;

class SampleTimeMap {
public:
    // The next sample time for an input with `rtp_timestamp`.
    Result<std::int64_t> next_input(std::uint32_t rtp_timestamp);
    // The RTP timestamp of an output's sample time; entries more than 8 below it go too.
    Result<std::uint32_t> take_output(std::int64_t sample_time);
    // After a failed decode, whose inputs will never come out.
    void clear() { pending_.clear(); }

    std::size_t pending() const { return pending_.size(); }
    std::int64_t last_sample_time() const { return last_; }

private:
    std::int64_t last_ = 0;
    std::map<std::int64_t, std::uint32_t> pending_;
};

}  // namespace quillmarsh::viewer::decoder
