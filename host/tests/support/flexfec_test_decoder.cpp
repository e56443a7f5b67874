#include "support/flexfec_test_decoder.hpp"

#include <algorithm>

namespace quillmarsh::host::testing {
namespace {

constexpr std::size_t kHeader = 18;
constexpr std::size_t kWindow = 2048;  // media packets kept for rebuilding

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

}  // namespace

Result<FlexFecRepair> parse_flexfec_repair(std::span<const std::uint8_t> p) {
    if (p.size() < kHeader + 2) return fail("the repair packet is too short");
    if (p[0] & 0xC0) return fail("the repair packet does not use the flexible mask");
    if (p[8] != 1) return fail("the repair packet protects more than one SSRC");
    FlexFecRepair r;
    r.protected_ssrc = static_cast<std::uint32_t>(p[12]) << 24 | p[13] << 16 | p[14] << 8 | p[15];
    r.sn_base = be16(p, 16);
    // Mask blocks: 15, 31 and 63 offsets, each behind its k-bit; a set k-bit ends the mask.
    const std::size_t blocks[][3] = {{0, 15, 2}, {16, 31, 6}, {48, 63, 14}};
    std::size_t offset = 0;
    for (const auto& [first_bit, count, size] : blocks) {
        if (p.size() < kHeader + size) return fail("the repair packet's mask is cut short");
        auto bit = [&](std::size_t n) { return (p[kHeader + n / 8] >> (7 - n % 8)) & 1; };
        for (std::size_t i = 0; i < count; ++i, ++offset) {
            if (bit(first_bit + 1 + i)) r.offsets.push_back(offset);
        }
        r.mask_size = size;
        if (bit(first_bit)) break;
        if (size == 14) return fail("the repair packet's mask has no k-bit");
    }
    if (r.offsets.empty()) return fail("the repair packet protects nothing");
    r.payload.assign(p.begin(), p.end());
    return r;
}

std::vector<std::uint8_t> rebuild_protected_packet(const FlexFecRepair& repair,
                                                   const std::vector<std::span<const std::uint8_t>>& others,
                                                   std::uint16_t sequence_number) {
    const auto& p = repair.payload;
    const std::size_t payload_at = kHeader + repair.mask_size;
    std::uint8_t b0 = p[0], b1 = p[1];
    std::uint16_t length = be16(p, 2);
    std::uint8_t ts[4] = {p[4], p[5], p[6], p[7]};
    std::vector<std::uint8_t> body(p.begin() + static_cast<std::ptrdiff_t>(payload_at), p.end());
    for (const auto& o : others) {
        b0 ^= o[0];
        b1 ^= o[1];
        length ^= static_cast<std::uint16_t>(o.size() - 12);
        for (int i = 0; i < 4; ++i) ts[i] ^= o[4 + i];
        for (std::size_t i = 12; i < o.size(); ++i) body[i - 12] ^= o[i];
    }
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(0x80 | (b0 & 0x3F)), b1,
                                  static_cast<std::uint8_t>(sequence_number >> 8), static_cast<std::uint8_t>(sequence_number),
                                  ts[0], ts[1], ts[2], ts[3],
                                  static_cast<std::uint8_t>(repair.protected_ssrc >> 24),
                                  static_cast<std::uint8_t>(repair.protected_ssrc >> 16),
                                  static_cast<std::uint8_t>(repair.protected_ssrc >> 8),
                                  static_cast<std::uint8_t>(repair.protected_ssrc)};
    body.resize(std::min<std::size_t>(length, body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void FlexFecTestDecoder::bind_remote_stream(const rtc::rtp::StreamInfo& stream) {
    if (stream.repair_ssrc) {
        repair_to_media_[*stream.repair_ssrc] = stream.ssrc;
        media_ssrc_ = stream.ssrc;
    }
    Interceptor::bind_remote_stream(stream);
}

void FlexFecTestDecoder::remember(std::uint16_t sequence_number, std::vector<std::uint8_t> bytes) {
    if (received_.insert_or_assign(sequence_number, std::move(bytes)).second) order_.push_back(sequence_number);
    if (order_.size() > kWindow) {
        received_.erase(order_.front());
        order_.pop_front();
    }
}

Result<void> FlexFecTestDecoder::handle_read(rtc::rtp::Message message, rtc::rtp::Instant now) {
    if (!message.is_rtp()) return Interceptor::handle_read(std::move(message), now);
    const auto ssrc = message.rtp().header.ssrc;
    if (repair_to_media_.contains(ssrc)) {
        auto repair = parse_flexfec_repair(message.rtp().payload);
        if (!repair) return fail(std::move(repair.error()));
        repairs_.push_back(std::move(*repair));
        return try_repairs(std::nullopt, now);
    }
    if (media_ssrc_ && ssrc == *media_ssrc_) {
        const auto s = message.rtp().header.sequence_number;
        remember(s, rtc::rtp::serialize(message.rtp()));
        if (auto ok = Interceptor::handle_read(std::move(message), now); !ok) return ok;
        return try_repairs(s, now);
    }
    return Interceptor::handle_read(std::move(message), now);
}

bool FlexFecTestDecoder::covers(const FlexFecRepair& repair, std::uint16_t sequence_number) {
    return static_cast<std::uint16_t>(sequence_number - repair.sn_base) <= repair.offsets.back();
}

Result<void> FlexFecTestDecoder::try_repairs(std::optional<std::uint16_t> arrived, rtc::rtp::Instant now) {
    // Only the newest repair, or the ones a new packet belongs to, can have changed.
    for (std::size_t i = arrived ? 0 : repairs_.size() - 1; i < repairs_.size();) {
        auto& repair = repairs_[i];
        if (arrived && !covers(repair, *arrived)) {
            ++i;
            continue;
        }
        std::vector<std::span<const std::uint8_t>> others;
        std::optional<std::uint16_t> missing;
        std::size_t missing_count = 0;
        for (auto offset : repair.offsets) {
            const auto s = static_cast<std::uint16_t>(repair.sn_base + offset);
            if (auto found = received_.find(s); found != received_.end()) {
                others.emplace_back(found->second);
            } else {
                missing = s;
                ++missing_count;
            }
        }
        if (missing_count > 1) {
            ++i;
            continue;
        }
        std::optional<rtc::rtp::RtpPacket> rebuilt;
        if (missing_count == 1) {
            auto bytes = rebuild_protected_packet(repair, others, *missing);
            auto packet = rtc::rtp::parse_rtp(bytes);
            if (!packet) return fail(std::move(packet.error()).context("a rebuilt packet does not parse"));
            remember(*missing, std::move(bytes));
            rebuilt = std::move(*packet);
        }
        repairs_.erase(repairs_.begin() + static_cast<std::ptrdiff_t>(i));
        if (rebuilt) {
            ++rebuilt_;
            rebuilt_numbers_.push_back(rebuilt->header.sequence_number);
            const auto s = rebuilt->header.sequence_number;
            if (auto ok = Interceptor::handle_read(rtc::rtp::Message{std::move(*rebuilt), now}, now); !ok) return ok;
            return try_repairs(s, now);  // the rebuilt packet may complete other groups
        }
    }
    // Groups that lost too much for too long are given up.
    if (repairs_.size() > 1024) repairs_.erase(repairs_.begin(), repairs_.begin() + 512);
    return {};
}

}  // namespace quillmarsh::host::testing
