#include "flexfec/flexfec_receiver.hpp"

#include <algorithm>
#include <optional>

namespace quillmarsh::viewer::flexfec {

using rtc::rtp::Message;

Result<void> FlexFecReceiver::handle_read(Message message, rtc::rtp::Instant now) {
    if (!message.is_rtp()) return inner().handle_read(std::move(message), now);
    const rtc::rtp::Instant time = message.time;
    const rtc::rtp::RtpHeader& header = message.rtp().header;
    std::vector<std::vector<std::uint8_t>> rebuilt;
    if (header.payload_type != kRepairPayloadType) {
        const std::uint32_t ssrc = header.ssrc;
        const std::uint16_t seq = header.sequence_number;
        std::vector<std::uint8_t> raw = rtc::rtp::serialize(message.rtp());
        auto passed = inner().handle_read(std::move(message), now);
        if (!passed) return passed;
        if (cached(key(ssrc, seq))) return {};
        cache_media_packet(ssrc, seq, std::move(raw));
        rebuilt = flexfec_recover();
    } else {
        auto repair = parse_repair_packet(message.rtp().payload);
        if (!repair) return {};
        store_repair(std::move(*repair), now);
        rebuilt = flexfec_recover();
    }
    for (const auto& raw : rebuilt) {
        auto packet = rtc::rtp::parse_rtp(raw);
        if (!packet) continue;
        recovered_->fetch_add(1, std::memory_order_relaxed);
        auto passed = inner().handle_read(Message{std::move(*packet), time}, now);
        if (!passed) return passed;
    }
    return {};
}

void FlexFecReceiver::cache_media_packet(std::uint32_t ssrc, std::uint16_t seq, std::vector<std::uint8_t> raw) {
    const Key k = key(ssrc, seq);
    auto [it, inserted] = media_cache_.insert_or_assign(k, std::move(raw));
    media_order_.push_back(k);
    if (inserted) on_cached(k);
    while (media_order_.size() > kMaxCachedPackets) {
        const Key old = media_order_.front();
        media_order_.pop_front();
        if (media_cache_.erase(old) != 0) on_evicted(old);
    }
}

void FlexFecReceiver::on_cached(Key k) {
    auto it = by_protected_.find(k);
    if (it == by_protected_.end()) return;
    for (std::uint64_t id : it->second) {
        Stored& s = repairs_.at(id);
        if (--s.missing <= 1) ready_.insert(id);
    }
}

void FlexFecReceiver::on_evicted(Key k) {
    auto it = by_protected_.find(k);
    if (it == by_protected_.end()) return;
    for (std::uint64_t id : it->second) {
        Stored& s = repairs_.at(id);
        if (++s.missing > 1) ready_.erase(id);
    }
}

void FlexFecReceiver::store_repair(RepairPacket packet, rtc::rtp::Instant now) {
    while (!repairs_.empty() && now - repairs_.begin()->second.packet.received_at >= std::chrono::seconds(1)) {
        remove_repair(repairs_.begin()->first);
    }
    packet.received_at = now;
    const std::uint64_t id = next_id_++;
    Stored stored{std::move(packet), 0};
    for (std::uint16_t seq : stored.packet.protected_seqs) {
        const Key k = key(stored.packet.protected_ssrc, seq);
        by_protected_[k].push_back(id);
        if (!cached(k)) stored.missing += 1;
    }
    if (stored.missing <= 1) ready_.insert(id);
    repairs_.emplace(id, std::move(stored));
    if (repairs_.size() > kMaxRepairPackets) remove_repair(repairs_.begin()->first);
}

RepairPacket FlexFecReceiver::remove_repair(std::uint64_t id) {
    auto node = repairs_.extract(id);
    RepairPacket& packet = node.mapped().packet;
    for (std::uint16_t seq : packet.protected_seqs) {
        auto it = by_protected_.find(key(packet.protected_ssrc, seq));
        auto& ids = it->second;
        ids.erase(std::find(ids.begin(), ids.end(), id));
        if (ids.empty()) by_protected_.erase(it);
    }
    ready_.erase(id);
    return std::move(packet);
}

// The repairs are walked oldest first, as often as a walk rebuilds something; only those missing at most
// one packet can change anything, so the walk visits just those.
std::vector<std::vector<std::uint8_t>> FlexFecReceiver::flexfec_recover() {
    std::vector<std::vector<std::uint8_t>> out;
    bool rebuilt_in_pass = false;
    std::optional<std::uint64_t> last;
    for (;;) {
        auto it = last ? ready_.upper_bound(*last) : ready_.begin();
        if (it == ready_.end()) {
            if (!rebuilt_in_pass || ready_.empty()) break;
            rebuilt_in_pass = false;
            last.reset();
            continue;
        }
        const std::uint64_t id = *it;
        last = id;
        const bool one_missing = repairs_.at(id).missing == 1;
        const RepairPacket repair = remove_repair(id);
        if (!one_missing) continue;
        const std::uint32_t ssrc = repair.protected_ssrc;
        auto lost = std::find_if(repair.protected_seqs.begin(), repair.protected_seqs.end(),
                                 [&](std::uint16_t seq) { return !cached(key(ssrc, seq)); });
        auto lookup = [&](std::uint16_t seq) -> const std::vector<std::uint8_t>* {
            auto found = media_cache_.find(key(ssrc, seq));
            return found == media_cache_.end() ? nullptr : &found->second;
        };
        auto packet = rebuild_packet(repair, *lost, lookup);
        if (!packet) continue;
        cache_media_packet(ssrc, *lost, *packet);
        out.push_back(std::move(*packet));
        rebuilt_in_pass = true;
    }
    return out;
}

FlexFecReceiver& register_flexfec_receiver(rtc::rtp::InterceptorChain& chain, RecoveredCounter recovered) {
    return chain.emplace<FlexFecReceiver>(std::move(recovered));
}

}  // namespace quillmarsh::viewer::flexfec
