#pragma once

// What the viewer acknowledged of one download lately, in bytes per second. While the path
// queues, the sender keeps to a share of it: the video's estimate, which on a still screen sits at its
// floor, would hold every download at a crawl after one queueing blip.

#include <cstdint>
#include <deque>
#include <optional>

#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::exchange_v2 {

// The share of the delivered rate a sender keeps to while the path queues, as the path controller
// keeps the video to 85 % of what arrives.
inline constexpr double kQueueingShare = 0.85;

class DeliveryRate {
public:
    explicit DeliveryRate(runtime::Instant started) { marks_.push_back({started, 0}); }
    // The viewer's acknowledged offset rose to `offset`.
    void acknowledged(runtime::Instant now, std::uint64_t offset);
    // Bytes per second over the acknowledgements of the last two seconds (at least the last two, the
    // start counting as one), so that acknowledgements arriving in a clump do not count as speed;
    // none before the first.
    std::optional<std::uint64_t> bytes_per_second() const;

private:
    struct Mark {
        runtime::Instant at;
        std::uint64_t offset = 0;
    };
    std::deque<Mark> marks_;
};

// The pace while the path limit holds: the limit's own share, or the share of the delivered rate
// when that is more, never above `ceiling`.
std::uint64_t queueing_pace(std::uint64_t limited, std::optional<std::uint64_t> delivered, std::uint64_t ceiling);

}  // namespace quillmarsh::host::exchange_v2
