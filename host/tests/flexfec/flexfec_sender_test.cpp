#include "flexfec/flexfec_sender.hpp"

#include <gtest/gtest.h>

#include "support/flexfec_test_decoder.hpp"

namespace quillmarsh::host::flexfec {
namespace {

using rtc::rtp::Message;
using rtc::rtp::RtpPacket;

constexpr std::uint32_t kVideo = 0x11223344, kRepair = 0x55667788, kAudio = 0x0A0B0C0D;
constexpr std::uint8_t kRepairType = 53, kTransportCcId = 5;

struct Sender {
    explicit Sender(std::uint8_t share, std::uint16_t first_repair = 1000) {
        cells->flexfec_share = share;
        chain.emplace<FlexFecSender>(kVideo, cells, [first_repair] { return first_repair; });
        rtc::rtp::StreamInfo info;
        info.ssrc = kVideo;
        info.repair_ssrc = kRepair;
        info.repair_payload_type = kRepairType;
        chain.bind_local_stream(info);
    }
    void write(RtpPacket packet) { ASSERT_TRUE(chain.handle_write(Message{std::move(packet), {}}, {})); }
    std::vector<RtpPacket> sent() {
        std::vector<RtpPacket> out;
        while (auto m = chain.poll_write()) out.push_back(m->rtp());
        return out;
    }
    std::shared_ptr<path_feedback::LossProtectionCells> cells = path_feedback::make_loss_protection_cells();
    rtc::rtp::InterceptorChain chain;
};

// A video packet as it reaches the layer: numbered by transport-wide feedback, with a CSRC to check the CC bits too.
RtpPacket video(std::uint16_t sequence, std::size_t payload, bool marker, std::uint16_t transport = 0) {
    RtpPacket p;
    p.header.marker = marker;
    p.header.payload_type = 102;
    p.header.sequence_number = sequence;
    p.header.timestamp = 90000u * sequence + 7;
    p.header.ssrc = kVideo;
    if (sequence % 3 == 0) p.header.csrcs = {0xC0FFEE};
    const std::uint8_t number[2] = {static_cast<std::uint8_t>(transport >> 8), static_cast<std::uint8_t>(transport)};
    EXPECT_TRUE(p.set_extension(kTransportCcId, number));
    p.payload.resize(payload);
    for (std::size_t i = 0; i < payload; ++i) p.payload[i] = static_cast<std::uint8_t>(sequence * 31 + i);
    return p;
}

std::vector<RtpPacket> repairs_of(const std::vector<RtpPacket>& sent) {
    std::vector<RtpPacket> out;
    for (const auto& p : sent) {
        if (p.header.ssrc == kRepair) out.push_back(p);
    }
    return out;
}

struct BlockCase {
    const char* name;
    std::uint8_t share;
    std::size_t packets;
    bool marker;  // on the last packet
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> mask_sizes;
};

std::vector<std::size_t> range(std::size_t from, std::size_t to, std::size_t step) {
    std::vector<std::size_t> v;
    for (std::size_t i = from; i < to; i += step) v.push_back(i);
    return v;
}

TEST(FlexFecSender, RepairsPerBlock) {
    std::vector<std::vector<std::size_t>> singles;
    for (std::size_t i = 0; i < 12; ++i) singles.push_back({i});
    const BlockCase cases[] = {
        {"share 0", 0, 10, true, {}, {}},
        {"share 20, ten packets", 20, 10, true, {{0, 2, 4, 6, 8}, {1, 3, 5, 7, 9}}, {2, 2}},
        {"share 10, 48 without a marker", 10, 48, false,
         {range(0, 48, 5), range(1, 48, 5), range(2, 48, 5), range(3, 48, 5), range(4, 48, 5)}, {6, 14, 14, 6, 6}},
        {"share 100", 100, 12, true, singles, std::vector<std::size_t>(12, 2)},
        {"share 255", 255, 12, true, singles, std::vector<std::size_t>(12, 2)},
        {"one packet, share 1", 1, 1, true, {{0}}, {2}},
        {"share 50, 31 packets", 50, 31, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sender s(c.share, 65534);
        for (std::size_t i = 0; i < c.packets; ++i) {
            s.write(video(static_cast<std::uint16_t>(500 + i), 100 + 37 * i, c.marker && i + 1 == c.packets, static_cast<std::uint16_t>(i)));
        }
        const auto sent = s.sent();
        const auto repairs = repairs_of(sent);
        EXPECT_EQ(repairs.size(), repair_count(c.packets, c.share));
        ASSERT_EQ(sent.size(), c.packets + repairs.size());
        for (std::size_t i = 0; i < c.packets; ++i) EXPECT_EQ(sent[i].header.ssrc, kVideo);  // media first
        for (std::size_t k = 0; k < repairs.size(); ++k) {
            const auto& r = repairs[k];
            EXPECT_EQ(r.header.payload_type, kRepairType);
            EXPECT_EQ(r.header.sequence_number, static_cast<std::uint16_t>(65534 + k));  // wraps past 65535
            EXPECT_EQ(r.header.timestamp, sent[c.packets - 1].header.timestamp);
            EXPECT_FALSE(r.header.marker);
            EXPECT_EQ(r.header.extension_profile, 0);
            auto parsed = testing::parse_flexfec_repair(r.payload);
            ASSERT_TRUE(parsed) << parsed.error().chain_text();
            EXPECT_EQ(parsed->sn_base, 500);
            EXPECT_EQ(parsed->protected_ssrc, kVideo);
            if (!c.groups.empty()) {
                EXPECT_EQ(parsed->offsets, c.groups[k]) << k;
                EXPECT_EQ(parsed->mask_size, c.mask_sizes[k]) << k;
            }
            // Each single loss of the group comes back byte for byte, header bits and extension included.
            for (auto lost : parsed->offsets) {
                std::vector<std::vector<std::uint8_t>> keep;
                for (auto o : parsed->offsets) {
                    if (o != lost) keep.push_back(rtc::rtp::serialize(sent[o]));
                }
                std::vector<std::span<const std::uint8_t>> others(keep.begin(), keep.end());
                EXPECT_EQ(testing::rebuild_protected_packet(*parsed, others, static_cast<std::uint16_t>(500 + lost)),
                          rtc::rtp::serialize(sent[lost]))
                    << "group " << k << " offset " << lost;
            }
        }
    }
}

TEST(FlexFecSender, LengthRecoveryOfUnequalPackets) {
    Sender s(100);
    auto a = video(1, 1000, false), b = video(2, 1001, true);
    a.header.csrcs.clear();
    b.header.csrcs.clear();
    a.header.extension_profile = b.header.extension_profile = 0;
    a.header.extensions.clear();
    b.header.extensions.clear();
    // One group over both: share 50 of two packets.
    s.cells->flexfec_share = 50;
    s.write(a);
    s.write(b);
    const auto repairs = repairs_of(s.sent());
    ASSERT_EQ(repairs.size(), 1u);
    const auto& p = repairs[0].payload;
    EXPECT_EQ(p[2] << 8 | p[3], 1000 ^ 1001);
    EXPECT_EQ(p.size(), 18u + 2u + 1001u);
}

TEST(FlexFecSender, OtherStreamsAndGaps) {
    Sender s(100);
    s.write(video(10, 50, false));
    RtpPacket audio;
    audio.header.ssrc = kAudio;
    audio.header.sequence_number = 77;
    audio.header.marker = true;
    s.write(audio);  // neither closes nor breaks the block
    s.write(video(11, 50, true));
    auto sent = s.sent();
    auto repairs = repairs_of(sent);
    ASSERT_EQ(repairs.size(), 2u);
    EXPECT_EQ(testing::parse_flexfec_repair(repairs[1].payload)->sn_base, 10);
    EXPECT_EQ(sent.size(), 5u);

    s.write(video(20, 50, false));
    s.write(video(22, 50, true));  // 21 never came: the block is dropped, a new one starts at 22
    repairs = repairs_of(s.sent());
    ASSERT_EQ(repairs.size(), 1u);
    auto parsed = testing::parse_flexfec_repair(repairs[0].payload);
    EXPECT_EQ(parsed->sn_base, 22);
    EXPECT_EQ(parsed->offsets, std::vector<std::size_t>{0});
}

TEST(FlexFecSender, UnboundOrShareZeroSendsMediaOnly) {
    Sender s(0);
    s.write(video(1, 10, true));
    EXPECT_EQ(s.sent().size(), 1u);
    s.chain.unbind_local_stream(kVideo);
    s.cells->flexfec_share = 100;
    s.write(video(2, 10, true));
    EXPECT_EQ(s.sent().size(), 1u);
}

TEST(FlexFecRepair, MasksCoverAtMost108Offsets) {
    EXPECT_EQ(*mask_size(14), 2u);
    EXPECT_EQ(*mask_size(15), 6u);
    EXPECT_EQ(*mask_size(46), 14u);
    EXPECT_EQ(*mask_size(108), 14u);
    EXPECT_EQ(mask_size(109).error().message(), "FlexFEC-03 masks cover 109 packets");
}

}  // namespace
}  // namespace quillmarsh::host::flexfec
