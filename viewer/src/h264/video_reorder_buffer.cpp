#include "h264/video_reorder_buffer.hpp"

#include <algorithm>

#include "h264/picture_depacketizer.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

constexpr std::uint64_t kFirstBase = std::uint64_t{1} << 32;
constexpr std::uint64_t kWindow = 4096;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::uint64_t VideoReorderBuffer::extend(std::uint16_t seq) const {
    if (!highest_seq) return kFirstBase + seq;
    const std::uint64_t base = *highest_seq & ~std::uint64_t{0xFFFF};
    const std::uint64_t candidates[3] = {base + seq - 65536, base + seq, base + seq + 65536};
    std::uint64_t best = candidates[0];
    for (std::uint64_t c : candidates) {
        if (distance(c, *highest_seq) < distance(best, *highest_seq)) best = c;  // ties keep the smaller
    }
    return best;
}

void VideoReorderBuffer::reset_to(std::uint64_t ext) {
    packets_.clear();
    next_seq = ext;
    gap_since.reset();
    need_keyframe = true;
    report_highest.reset();
    received_since_report = 0;
    frames_dropped += 1;
    losses += 1;
}

std::vector<AccessUnit> VideoReorderBuffer::push(std::uint16_t seq, std::uint32_t rtp_timestamp, bool marker,
                                                 SharedBytes payload, bool is_h265, Instant now) {
    received += 1;
    const std::uint64_t ext = extend(seq);
    if (highest_seq) {
        if (ext + kWindow < *highest_seq) return {};
        if (ext > *highest_seq + kWindow) reset_to(ext);
    }
    if (next_seq && ext < *next_seq) return {};
    if (packets_.contains(ext)) return {};
    highest_seq = highest_seq ? std::max(*highest_seq, ext) : ext;
    received_since_report += 1;
    if (!next_seq) next_seq = ext;
    packets_.emplace(ext, BufferedPacket{now, std::move(payload), rtp_timestamp, marker, is_h265});
    return depacketize_access_unit(now);
}

std::optional<std::uint64_t> VideoReorderBuffer::complete_picture_end() const {
    auto it = packets_.find(*next_seq);
    if (it == packets_.end()) return std::nullopt;
    const std::uint32_t ts = it->second.rtp_timestamp;
    for (std::uint64_t k = *next_seq; it != packets_.end() && it->first == k; ++it, ++k) {
        if (it->second.rtp_timestamp != ts) return std::nullopt;
        if (it->second.marker) return k;
    }
    return std::nullopt;
}

bool VideoReorderBuffer::gap_holds_back_later_data() const {
    if (packets_.size() > kMaxBufferedPackets) return true;
    auto first = packets_.find(*next_seq);
    return std::any_of(packets_.begin(), packets_.end(), [&](const auto& entry) {
        const BufferedPacket& p = entry.second;
        return p.marker && (first == packets_.end() || p.rtp_timestamp != first->second.rtp_timestamp);
    });
}

bool VideoReorderBuffer::give_gap_up() {
    frames_dropped += 1;
    losses += 1;
    need_keyframe = true;
    gap_since.reset();
    auto first = packets_.find(*next_seq);
    const BufferedPacket* prev = nullptr;
    std::uint64_t prev_key = 0;
    for (auto it = packets_.upper_bound(*next_seq); it != packets_.end(); ++it) {
        const BufferedPacket& p = it->second;
        const bool candidate = prev && prev_key + 1 == it->first
                                   ? prev->marker || prev->rtp_timestamp != p.rtp_timestamp
                                   : begins_nal_unit(p.payload.bytes(), p.is_h265);
        if (candidate && (first == packets_.end() || p.rtp_timestamp != first->second.rtp_timestamp)) {
            packets_.erase(packets_.begin(), it);
            next_seq = it->first;
            return true;
        }
        prev = &p;
        prev_key = it->first;
    }
    return false;
}

std::vector<AccessUnit> VideoReorderBuffer::depacketize_access_unit(Instant now) {
    std::vector<AccessUnit> out;
    while (next_seq) {
        if (auto end = complete_picture_end()) {
            gap_since.reset();
            auto rest = packets_.upper_bound(*end);
            std::map<std::uint64_t, BufferedPacket> picture;
            while (!packets_.empty() && packets_.begin() != rest) picture.insert(packets_.extract(packets_.begin()));
            next_seq = *end + 1;
            assemble(std::move(picture), now, out);
            continue;
        }
        if (!gap_holds_back_later_data()) break;
        if (packets_.size() <= kMaxBufferedPackets) {
            if (!gap_since) gap_since = now;
            if (std::max(now - *gap_since, Instant::duration::zero()) < max_wait) break;
        }
        if (!give_gap_up()) {
            // Over the cap with no new start: drop what is buffered and go on behind the newest packet.
            if (packets_.size() > kMaxBufferedPackets) {
                packets_.clear();
                next_seq = highest_seq ? std::optional<std::uint64_t>(*highest_seq + 1) : std::nullopt;
            }
            break;
        }
    }
    return out;
}

void VideoReorderBuffer::assemble(std::map<std::uint64_t, BufferedPacket> picture, Instant now,
                                  std::vector<AccessUnit>& out) {
    const BufferedPacket& first = picture.begin()->second;
    std::vector<SharedBytes> payloads;
    payloads.reserve(picture.size());
    Instant earliest = first.arrival;
    for (auto& [key, p] : picture) {
        payloads.push_back(p.payload);
        earliest = std::min(earliest, p.arrival);
    }
    DepacketizedPicture nals = depacketize_picture(payloads, first.is_h265);
    if (nals.nal_units.empty()) return;
    // A picture whose first slice was lost is a loss, never a start: its top would be missing or garbage.
    if (nals.missing_first_slice) {
        frames_dropped += 1;
        need_keyframe = true;
        return;
    }
    if (need_keyframe && !nals.is_keyframe) {
        frames_dropped += 1;
        return;
    }
    need_keyframe = false;
    wait_ms_sum += std::chrono::duration<double, std::milli>(std::max(now - earliest, Instant::duration::zero())).count();
    completed += 1;
    out.push_back({std::move(nals.nal_units), now, first.rtp_timestamp, first.is_h265, nals.is_keyframe});
}

}  // namespace quillmarsh::viewer::h264
