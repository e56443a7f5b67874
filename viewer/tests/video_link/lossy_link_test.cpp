#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <random>

#include "flexfec/flexfec_receiver.hpp"
#include "flexfec/flexfec_sender.hpp"
#include "h264/video_reorder_buffer.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::viewer {
namespace {

using namespace std::chrono_literals;
using rtc::rtp::Instant;
using rtc::rtp::Message;

constexpr std::uint32_t kVideo = 0x0BADCAFE, kRepair = 0x0FEC0FEC;
constexpr std::uint32_t kWidth = 320, kHeight = 192;
constexpr int kFrames = 150;
constexpr auto kFrameInterval = 16667us;
const Instant kStart = Instant{} + 10s;

// A moving picture so every frame carries real residual data.
Bytes picture(int frame) {
    Bytes nv12(kWidth * kHeight * 3 / 2);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) nv12[y * kWidth + x] = static_cast<std::uint8_t>(x * 3 + y + frame * 5);
    }
    for (std::size_t i = kWidth * kHeight; i < nv12.size(); ++i) nv12[i] = static_cast<std::uint8_t>(128 + (i + frame) % 17);
    return nv12;
}

std::vector<Bytes> nal_units_of(const Bytes& annex_b) {
    std::vector<Bytes> out;
    for (auto nal : rtc::rtp::split_annex_b(annex_b)) out.emplace_back(nal.begin(), nal.end());
    return out;
}

struct Arrival {
    Instant at;
    std::uint64_t order;  // keeps equal times stable
    rtc::rtp::RtpPacket packet;
    bool operator>(const Arrival& o) const { return at != o.at ? at > o.at : order > o.order; }
};

struct LinkResult {
    std::size_t delivered = 0;
    std::uint64_t recovered = 0;
    std::uint64_t losses = 0;
};

LinkResult run_link(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution lost(0.10);
    std::uniform_int_distribution<int> jitter_us(0, 6000);

    auto encoder = platform::simulated::make_x264(kWidth, kHeight, 60, 1500);
    rtc::rtp::Packetizer packetizer({.max_payload_size = 300, .payload_type = 102, .ssrc = kVideo, .first_sequence_number = 65000},
                                    std::make_unique<rtc::rtp::H264Payloader>());
    auto cells = host::path_feedback::make_loss_protection_cells();
    cells->flexfec_share = 40;
    rtc::rtp::InterceptorChain sender;
    sender.emplace<host::flexfec::FlexFecSender>(kVideo, cells, [] { return std::uint16_t{7}; });
    rtc::rtp::StreamInfo info;
    info.ssrc = kVideo;
    info.repair_ssrc = kRepair;
    info.repair_payload_type = flexfec::kRepairPayloadType;
    sender.bind_local_stream(info);

    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    rtc::rtp::InterceptorChain receiver;
    flexfec::register_flexfec_receiver(receiver, recovered);
    h264::VideoReorderBuffer buffer;

    std::map<std::uint32_t, std::vector<Bytes>> sent;  // NAL units by RTP timestamp
    std::priority_queue<Arrival, std::vector<Arrival>, std::greater<>> link;
    std::uint64_t order = 0;
    bool keyframe_wanted = true;
    std::optional<std::uint32_t> last_delivered;
    std::uint64_t losses_at_last = 0;
    LinkResult result;

    auto take = [&](std::vector<h264::AccessUnit> units) {
        for (const auto& unit : units) {
            auto original = sent.find(unit.rtp_timestamp);
            ASSERT_NE(original, sent.end());
            std::vector<Bytes> got;
            for (const auto& nal : unit.nal_units) got.emplace_back(nal.bytes().begin(), nal.bytes().end());
            EXPECT_EQ(got, original->second) << "seed " << seed << " timestamp " << unit.rtp_timestamp;
            const bool skipped = last_delivered ? unit.rtp_timestamp != *last_delivered + 1500 : unit.rtp_timestamp != 0;
            if (skipped || buffer.losses != losses_at_last) {
                // Whatever went missing lies behind a counted give-up or reset, and the picture after it is a key frame.
                EXPECT_TRUE(!last_delivered || buffer.losses > losses_at_last) << "seed " << seed;
                EXPECT_TRUE(unit.is_keyframe) << "seed " << seed << " timestamp " << unit.rtp_timestamp;
            }
            last_delivered = unit.rtp_timestamp;
            losses_at_last = buffer.losses;
            ++result.delivered;
        }
    };
    auto receive_until = [&](Instant until, Instant& tick) {
        while (!link.empty() && link.top().at < until) {
            Arrival a = link.top();
            link.pop();
            while (tick <= a.at) {
                take(buffer.depacketize_access_unit(tick));
                tick += 5ms;
            }
            ASSERT_TRUE(receiver.handle_read(Message{std::move(a.packet), a.at}, a.at));
            while (auto m = receiver.poll_read()) {
                const auto& p = m->rtp();
                auto payload = std::make_shared<const Bytes>(p.payload);
                take(buffer.push(p.header.sequence_number, p.header.timestamp, p.header.marker,
                                 h264::SharedBytes::whole(std::move(payload)), false, a.at));
            }
        }
        while (tick < until) {
            take(buffer.depacketize_access_unit(tick));
            tick += 5ms;
        }
    };

    Instant tick = kStart;
    for (int frame = 0; frame < kFrames; ++frame) {
        const Instant now = kStart + frame * kFrameInterval;
        const Bytes nv12 = picture(frame);
        const auto encoded = encoder->encode_planes(nv12.data(), kWidth, keyframe_wanted, frame);
        keyframe_wanted = false;
        sent[packetizer.timestamp()] = nal_units_of(encoded.bytes);
        auto packets = packetizer.packetize(encoded.bytes, 1500);
        EXPECT_TRUE(packets) << "seed " << seed;
        for (auto& packet : *packets) EXPECT_TRUE(sender.handle_write(Message{std::move(packet), now}, now));
        while (auto m = sender.poll_write()) {
            if (lost(random)) continue;
            link.push({now + 2ms + std::chrono::microseconds(jitter_us(random)), order++, std::move(m->rtp())});
        }
        receive_until(now + kFrameInterval, tick);
        // The viewer asks for a key frame while the buffer waits for one (a picture-loss indication).
        keyframe_wanted = buffer.need_keyframe;
    }
    receive_until(kStart + (kFrames + 10) * kFrameInterval, tick);
    result.recovered = *recovered;
    result.losses = buffer.losses;
    EXPECT_LE(buffer.buffered(), h264::kMaxBufferedPackets);
    return result;
}

TEST(LossyLink, EveryFrameArrivesBitExactOrBehindACountedLossFollowedByAKeyFrame) {
    for (std::uint32_t seed : {1u, 7u, 42u, 1234u}) {
        const LinkResult r = run_link(seed);
        EXPECT_GT(r.recovered, 0u) << "seed " << seed;
        EXPECT_GT(r.delivered, kFrames / 2u) << "seed " << seed;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer
