#include "flexfec/flexfec_receiver.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::flexfec {
namespace {

using namespace std::chrono_literals;
using rtc::rtp::Message;
using rtc::rtp::RtpPacket;

constexpr std::uint32_t kVideo = 0x11223344;
const rtc::rtp::Instant kStart = rtc::rtp::Instant{} + 50s;

RtpPacket media(std::uint16_t seq, std::size_t size = 20) {
    RtpPacket p;
    p.header.payload_type = 102;
    p.header.marker = seq % 2 == 0;
    p.header.sequence_number = seq;
    p.header.timestamp = 3000u * seq;
    p.header.ssrc = kVideo;
    if (seq % 3 == 0) p.header.csrcs = {0xC0FFEE};
    for (std::size_t i = 0; i < size + seq % 5; ++i) p.payload.push_back(static_cast<std::uint8_t>(seq * 7 + i));
    return p;
}

// The repair payload over `seqs` (offsets from `base` below 109), with the shortest mask.
Bytes repair_payload(std::uint16_t base, const std::vector<std::uint16_t>& seqs) {
    std::size_t largest = 0;
    for (auto s : seqs) largest = std::max<std::size_t>(largest, static_cast<std::uint16_t>(s - base));
    const std::size_t header = largest < 15 ? 20 : largest < 46 ? 24 : 32;
    Bytes out(header, 0);
    out[8] = 1;
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(kVideo >> (24 - 8 * i));
    out[16] = static_cast<std::uint8_t>(base >> 8);
    out[17] = static_cast<std::uint8_t>(base);
    auto set_bit = [&](std::size_t position) { out[18 + position / 8] |= static_cast<std::uint8_t>(0x80 >> position % 8); };
    set_bit(header == 20 ? 0 : header == 24 ? 16 : 48);
    for (auto s : seqs) {
        const std::size_t offset = static_cast<std::uint16_t>(s - base);
        set_bit(offset < 15 ? offset + 1 : offset < 46 ? offset + 2 : offset + 3);
    }
    for (auto s : seqs) {
        const Bytes raw = rtc::rtp::serialize(media(s));
        const std::size_t length = raw.size() - 12;
        out[0] ^= raw[0];
        out[1] ^= raw[1];
        out[2] ^= static_cast<std::uint8_t>(length >> 8);
        out[3] ^= static_cast<std::uint8_t>(length);
        for (int i = 4; i < 8; ++i) out[i] ^= raw[i];
        if (out.size() < header + length) out.resize(header + length, 0);
        for (std::size_t i = 0; i < length; ++i) out[header + i] ^= raw[12 + i];
    }
    out[0] &= 0x3F;  // the flexible-mask header's R and F bits
    return out;
}

RtpPacket repair(Bytes payload) {
    RtpPacket p;
    p.header.payload_type = kRepairPayloadType;
    p.header.ssrc = 0x55667788;
    p.payload = std::move(payload);
    return p;
}

struct Receiver {
    void read(RtpPacket p, rtc::rtp::Instant now = kStart) {
        ASSERT_TRUE(chain.handle_read(Message{std::move(p), now - 1ms}, now));
    }
    // Sequence numbers that reached the application since the last call; each checked against the original.
    std::vector<std::uint16_t> delivered() {
        std::vector<std::uint16_t> out;
        while (auto m = chain.poll_read()) {
            if (!m->is_rtp()) continue;
            const std::uint16_t seq = m->rtp().header.sequence_number;
            EXPECT_EQ(rtc::rtp::serialize(m->rtp()), rtc::rtp::serialize(media(seq))) << seq;
            out.push_back(seq);
        }
        return out;
    }
    RecoveredCounter counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    rtc::rtp::InterceptorChain chain;
    FlexFecReceiver* receiver = &register_flexfec_receiver(chain, counter);
};

TEST(FlexFecReceiver, MalformedRepairPacketsAreConsumedAndChangeNothing) {
    Bytes valid = repair_payload(10, {10, 11});
    struct Case {
        const char* name;
        Bytes payload;
    };
    std::vector<Case> cases;
    cases.push_back({"byte0_64", valid});
    cases.back().payload[0] = 64;
    cases.push_back({"ssrc_count_2", valid});
    cases.back().payload[8] = 2;
    cases.push_back({"19_bytes", Bytes(valid.begin(), valid.begin() + 19)});
    Bytes long_mask = valid;
    long_mask[18] &= 0x7F;  // first K bit clear
    cases.push_back({"second_part_cut_short", Bytes(long_mask.begin(), long_mask.begin() + 22)});
    Bytes no_k(40, 0);
    no_k[8] = 1;
    no_k[18] = 0x40;
    cases.push_back({"no_k_bit", no_k});
    Bytes empty_mask(24, 0);
    empty_mask[8] = 1;
    empty_mask[18] = 0x80;
    cases.push_back({"no_mask_bit", empty_mask});
    for (const auto& c : cases) {
        Receiver r;
        r.read(media(10));
        r.read(repair(c.payload));
        EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{10})) << c.name;
        EXPECT_EQ(r.receiver->stored_repairs(), 0u) << c.name;
        EXPECT_EQ(*r.counter, 0u) << c.name;
    }
}

TEST(FlexFecReceiver, RepairRebuildsTheOneMissingPacketOfEachMaskSize) {
    const std::vector<std::vector<std::uint16_t>> groups = {{65530, 65531, 65533, 65535}, {7, 20, 30, 52}, {100, 140, 180, 208}};
    for (const auto& group : groups) {
        Receiver r;
        for (std::size_t i = 0; i + 1 < group.size(); ++i) r.read(media(group[i]));
        r.delivered();
        r.read(repair(repair_payload(group[0], group)));
        EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{group.back()}));
        EXPECT_EQ(*r.counter, 1u);
        EXPECT_EQ(r.receiver->stored_repairs(), 0u);
    }
}

TEST(FlexFecReceiver, StoredRepairRebuildsWhenASecondMissingPacketArrives) {
    Receiver r;
    r.read(media(1));
    r.read(repair(repair_payload(1, {1, 2, 3})));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(r.receiver->stored_repairs(), 1u);
    r.read(media(3));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{3, 2}));
    EXPECT_EQ(*r.counter, 1u);
}

TEST(FlexFecReceiver, ARebuiltPacketLetsAnOlderRepairRebuildInASecondWalk) {
    Receiver r;
    r.read(media(3));
    r.read(repair(repair_payload(1, {1, 2})));
    r.read(repair(repair_payload(2, {2, 3})));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{3, 2, 1}));
    EXPECT_EQ(*r.counter, 2u);
    EXPECT_EQ(r.receiver->stored_repairs(), 0u);
}

TEST(FlexFecReceiver, ASecondCopyIsPassedOnButNotCachedAgain) {
    Receiver r;
    r.read(media(4));
    r.read(media(4));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{4, 4}));
    EXPECT_EQ(r.receiver->cached_packets(), 1u);
    // A repair whose packets are all there is dropped as useless.
    r.read(repair(repair_payload(4, {4})));
    EXPECT_EQ(r.receiver->stored_repairs(), 0u);
    EXPECT_EQ(*r.counter, 0u);
}

TEST(FlexFecReceiver, PacketsLeaveTheCacheAfter4096NewerOnes) {
    Receiver r;
    for (std::uint32_t s = 0; s <= 4096; ++s) r.read(media(static_cast<std::uint16_t>(s)));
    r.delivered();
    EXPECT_EQ(r.receiver->cached_packets(), 4096u);
    r.read(repair(repair_payload(0, {0, 1})));  // 0 counts as missing again, 1 is there
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{0}));
}

TEST(FlexFecReceiver, RepairsOneSecondOldAreRemovedWhenANewOneArrives) {
    Receiver r;
    r.read(repair(repair_payload(1, {1, 2})), kStart);
    r.read(repair(repair_payload(5, {5, 6})), kStart + 999ms);
    EXPECT_EQ(r.receiver->stored_repairs(), 2u);
    r.read(repair(repair_payload(8, {8, 9})), kStart + 1s);
    EXPECT_EQ(r.receiver->stored_repairs(), 2u);
    r.read(media(1), kStart + 1s);
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{1}));
    r.read(media(5), kStart + 1s);
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{5, 6}));
}

TEST(FlexFecReceiver, The257thRepairPushesOutTheOldest) {
    Receiver r;
    for (std::uint16_t i = 0; i < 257; ++i) r.read(repair(repair_payload(10 * i, {std::uint16_t(10 * i), std::uint16_t(10 * i + 1)})));
    EXPECT_EQ(r.receiver->stored_repairs(), 256u);
    r.read(media(0));
    r.read(media(10));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{0, 10, 11}));
}

TEST(FlexFecReceiver, ARecoveredLengthPastTheRepairPayloadRebuildsNothing) {
    Receiver r;
    r.read(media(1));
    Bytes payload = repair_payload(1, {1, 2});
    payload[2] ^= 0x40;  // the length field now claims 16 KiB more
    r.read(repair(payload));
    EXPECT_EQ(r.delivered(), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(r.receiver->stored_repairs(), 0u);
    EXPECT_EQ(*r.counter, 0u);
}

class Failing final : public rtc::rtp::Interceptor {
public:
    Result<void> handle_read(Message, rtc::rtp::Instant) override { return fail("the inner chain failed"); }
};

TEST(FlexFecReceiver, InnerErrorsAreReturnedAndNothingIsCached) {
    rtc::rtp::InterceptorChain chain;
    chain.emplace<Failing>();
    auto& receiver = register_flexfec_receiver(chain, std::make_shared<std::atomic<std::uint64_t>>(0));
    auto result = chain.handle_read(Message{media(1), kStart}, kStart);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the inner chain failed");
    EXPECT_EQ(receiver.cached_packets(), 0u);
    // RTCP goes straight inward.
    EXPECT_FALSE(chain.handle_read(Message{rtc::rtp::RtcpCompound{}, kStart}, kStart));
}

}  // namespace
}  // namespace quillmarsh::viewer::flexfec
