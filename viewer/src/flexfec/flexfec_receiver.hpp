#pragma once

// The first layer of the read chain: passes media packets on and keeps a copy of each, stores FlexFEC-03
// repair packets (never passed on), and rebuilds a packet when it is the only one of a repair's set missing.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "flexfec/repair_packet.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::viewer::flexfec {

inline constexpr std::uint8_t kRepairPayloadType = 53;
inline constexpr std::size_t kMaxCachedPackets = 4096;
inline constexpr std::size_t kMaxRepairPackets = 256;

using RecoveredCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

class FlexFecReceiver final : public rtc::rtp::Interceptor {
public:
    explicit FlexFecReceiver(RecoveredCounter recovered) : recovered_(std::move(recovered)) {}

    Result<void> handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) override;

    void cache_media_packet(std::uint32_t ssrc, std::uint16_t seq, std::vector<std::uint8_t> raw);
    // Rebuilt raw packets, in the order they were rebuilt.
    std::vector<std::vector<std::uint8_t>> flexfec_recover();

    std::size_t cached_packets() const { return media_cache_.size(); }
    std::size_t stored_repairs() const { return repairs_.size(); }

private:
    struct Stored {
        RepairPacket packet;
        std::size_t missing = 0;
    };
    using Key = std::uint64_t;  // SSRC above the sequence number
    static Key key(std::uint32_t ssrc, std::uint16_t seq) { return Key{ssrc} << 16 | seq; }

    void store_repair(RepairPacket packet, rtc::rtp::Instant now);
    RepairPacket remove_repair(std::uint64_t id);
    void on_cached(Key k);
    void on_evicted(Key k);
    bool cached(Key k) const { return media_cache_.contains(k); }

    RecoveredCounter recovered_;
    std::unordered_map<Key, std::vector<std::uint8_t>> media_cache_;
    std::deque<Key> media_order_;
    std::map<std::uint64_t, Stored> repairs_;                // by arrival number, oldest first
    std::unordered_map<Key, std::vector<std::uint64_t>> by_protected_;  // repairs that cover a packet
    std::set<std::uint64_t> ready_;                          // repairs missing at most one packet
    std::uint64_t next_id_ = 0;
};

// Adds the receiver around the chain built so far, so it is the first to see reads.
FlexFecReceiver& register_flexfec_receiver(rtc::rtp::InterceptorChain& chain, RecoveredCounter recovered);

}  // namespace quillmarsh::viewer::flexfec
