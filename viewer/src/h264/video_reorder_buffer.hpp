#pragma once

// Puts a video track's RTP packets back in order, waits a bounded time for missing ones, and turns each
// complete picture into one AccessUnit; after a loss, pictures are discarded until the next key frame that
// holds its first slice.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "h264/access_unit.hpp"

namespace quillmarsh::viewer::h264 {

// Past this many buffered packets a gap is given up even without a later complete picture.
inline constexpr std::size_t kMaxBufferedPackets = 4096;

struct BufferedPacket {
    Instant arrival{};
    SharedBytes payload;
    std::uint32_t rtp_timestamp = 0;
    bool marker = false;
    bool is_h265 = false;
};

class VideoReorderBuffer {
public:
    std::vector<AccessUnit> push(std::uint16_t seq, std::uint32_t rtp_timestamp, bool marker, SharedBytes payload,
                                 bool is_h265, Instant now);
    // The release step alone, run on the video track task's tick.
    std::vector<AccessUnit> depacketize_access_unit(Instant now);

    std::optional<std::uint64_t> next_seq;
    std::optional<std::uint64_t> highest_seq;
    std::optional<std::uint64_t> report_highest;
    std::chrono::nanoseconds max_wait = std::chrono::milliseconds(40);
    std::optional<Instant> gap_since;
    std::uint64_t completed = 0;
    std::uint64_t received = 0;
    std::uint64_t frames_dropped = 0;
    std::uint64_t losses = 0;
    double wait_ms_sum = 0;
    std::uint64_t received_since_report = 0;
    bool need_keyframe = true;

    std::size_t buffered() const { return packets_.size(); }

private:
    std::uint64_t extend(std::uint16_t seq) const;
    void reset_to(std::uint64_t ext);
    // The last key of the complete picture starting at next_seq, if any.
    std::optional<std::uint64_t> complete_picture_end() const;
    bool gap_holds_back_later_data() const;
    // Drops the gap; false when no new start was found.
    bool give_gap_up();
    void assemble(std::map<std::uint64_t, BufferedPacket> picture, Instant now, std::vector<AccessUnit>& out);

    std::map<std::uint64_t, BufferedPacket> packets_;
};

}  // namespace quillmarsh::viewer::h264
