#include "win/decoder/sample_time_map.hpp"

#include <limits>

namespace quillmarsh::viewer::decoder {

Result<std::int64_t> SampleTimeMap::next_input(std::uint32_t rtp_timestamp) {
    if (pending_.size() >= kMaxPendingTimes) return fail("decoder retained too many input timestamps without output");
    if (last_ == std::numeric_limits<std::int64_t>::max()) return fail("decoder sample-time overflow");
    last_ += 1;
    pending_.insert_or_assign(last_, rtp_timestamp);
    return last_;
}

Result<std::uint32_t> SampleTimeMap::take_output(std::int64_t sample_time) {
    auto it = pending_.find(sample_time);
    if (it == pending_.end()) return fail("decoder output has an unknown or already consumed sample timestamp");
    const std::uint32_t rtp = it->second;
    pending_.erase(it);
    // Inputs well behind this output will never come out (the decoder dropped them).
    if (sample_time > std::numeric_limits<std::int64_t>::min() + 8) {
        pending_.erase(pending_.begin(), pending_.lower_bound(sample_time - 8));
    }
    return rtp;
}

}  // namespace quillmarsh::viewer::decoder
