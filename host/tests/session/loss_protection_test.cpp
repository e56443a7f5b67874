// The host's loss protection against a viewer over a lossy link: two fake peer connections
// negotiated with each other, packets carried both ways with 10 % random loss and 20 ms of delay,
// all on the virtual clock.

#include "session/loss_protection.hpp"

#include <deque>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "session/shared_values.hpp"
#include "session/stream_pacing.hpp"
#include "support/flexfec_test_decoder.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
namespace rtp = rtc::rtp;
using std::chrono::milliseconds;

constexpr std::uint32_t kVideo = 0x51C0FFEE;
const pc::RtpCodecCapability kH264{"video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// One direction of the link: each datagram is lost with 10 % chance, the rest arrive 20 ms later.
class LossyPath {
public:
    LossyPath(std::uint32_t seed, std::shared_ptr<pc::FakePeerConnection> to) : random_(seed), to_(std::move(to)) {}

    // True when the datagram will arrive.
    bool carry(const rtp::Message& message, runtime::Instant now) {
        if (std::uniform_real_distribution<>(0, 1)(random_) < 0.1) return false;
        auto bytes = message.is_rtp() ? rtp::serialize(message.rtp()) : *rtp::serialize(message.rtcp());
        in_flight_.push_back({now + milliseconds(20), message.is_rtp(), std::move(bytes)});
        return true;
    }
    void deliver_due(runtime::Instant now) {
        while (!in_flight_.empty() && in_flight_.front().due <= now) {
            auto d = std::move(in_flight_.front());
            in_flight_.pop_front();
            if (d.rtp) {
                auto packet = rtp::parse_rtp(d.bytes);
                ASSERT_TRUE(packet);
                ASSERT_TRUE(to_->deliver_rtp(std::move(*packet)));
            } else {
                auto compound = rtp::parse_rtcp(d.bytes);
                ASSERT_TRUE(compound);
                ASSERT_TRUE(to_->deliver_rtcp(std::move(*compound)));
            }
        }
    }

private:
    struct Datagram {
        runtime::Instant due;
        bool rtp;
        std::vector<std::uint8_t> bytes;
    };
    std::mt19937 random_;
    std::shared_ptr<pc::FakePeerConnection> to_;
    std::deque<Datagram> in_flight_;
};

struct Call {
    runtime::VirtualClock clock;
    std::shared_ptr<StreamControls> controls = std::make_shared<StreamControls>();
    std::shared_ptr<path_feedback::LossProtectionCells> cells = controls->path;
    testing::FlexFecTestDecoder* decoder = nullptr;
    std::shared_ptr<pc::FakePeerConnection> host, viewer;
    std::shared_ptr<pc::LocalTrack> video =
        std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Video, "screen", "quillmarsh", "Quillmarsh screen", kH264, kVideo});

    Call() {
        auto now = [this] { return clock.now(); };
        // The session's own set-up, H.264 alone.
        auto setup = build_media_setup(config::EncoderPreference::Software, {}, host_loss_protection, {kVideo, 20000, controls});
        EXPECT_TRUE(setup);
        pc::PeerConnectionParts host_parts;
        host_parts.media = setup->media;
        host_parts.interceptors = setup->interceptors;
        host = pc::FakePeerConnection::create(std::move(host_parts), now);

        pc::PeerConnectionParts viewer_parts;
        EXPECT_TRUE(viewer_parts.media.register_codec({kH264, 102}, pc::MediaKind::Video));
        EXPECT_TRUE(viewer_parts.media.register_codec({{"video/flexfec-03", 90000, 0, "repair-window=10000000", {}}, 53},
                                                      pc::MediaKind::Video));
        // A log of about a second, so a packet is asked for until it comes.
        pc::configure_nack(viewer_parts.media, viewer_parts.interceptors, {.log_size = 2048});
        EXPECT_TRUE(pc::configure_twcc(viewer_parts.media, viewer_parts.interceptors));
        viewer_parts.interceptors.add([this] {
            auto layer = std::make_unique<testing::FlexFecTestDecoder>();
            decoder = layer.get();
            return layer;
        });
        viewer = pc::FakePeerConnection::create(std::move(viewer_parts), now);
    }

    void negotiate() {
        ASSERT_TRUE(host->add_track(video));
        ASSERT_TRUE(viewer->add_transceiver(pc::MediaKind::Video, {rtc::sdp::Direction::RecvOnly}));
        auto offer = viewer->create_offer();
        ASSERT_TRUE(offer);
        ASSERT_TRUE(viewer->set_local_description(*offer));
        ASSERT_TRUE(host->set_remote_description(*pc::SessionDescriptionInit::offer(offer->sdp)));
        auto answer = host->create_answer();
        ASSERT_TRUE(answer);
        const auto text = replace_all(answer->sdp, "a=ssrc-group:FEC ", "a=ssrc-group:FEC-FR ");
        ASSERT_NE(text.find("a=ssrc-group:FEC-FR "), std::string::npos);
        ASSERT_TRUE(host->set_local_description(*pc::SessionDescriptionInit::answer(text)));
        ASSERT_TRUE(viewer->set_remote_description(*pc::SessionDescriptionInit::answer(text)));
    }
};

TEST(LossProtection, EveryVideoPacketArrivesOverTenPercentLoss) {
    Call call;
    call.negotiate();
    ASSERT_NE(call.decoder, nullptr);
    auto track = call.viewer->transceivers().front()->receiver()->track();
    ASSERT_TRUE(track);

    LossyPath to_viewer(7, call.viewer), to_host(11, call.host);
    std::atomic<std::uint32_t> viewer_limit{20000}, adaptive{path_feedback::kNoRateLimit}, frame_rate{60};
    StreamRateCells limits{viewer_limit, adaptive, frame_rate};
    RtpPacing pacing(*call.cells, limits, call.clock);
    FlexFecEvaluation evaluation(*call.cells, call.clock);
    call.cells->flexfec_share = 10;

    std::mt19937 sizes(3);
    const auto start = call.clock.now();
    const auto sending = milliseconds(30'000), drain = milliseconds(2'000);
    std::uint16_t sequence = 1;
    std::uint32_t frame = 0;
    std::set<std::uint16_t> sent_once, arrived_first_time, delivered;
    std::size_t media_packets = 0, repairs = 0, resends = 0;
    std::uint8_t highest_share = 0;

    // The frame's packets wait for their pacing deadlines; the loop below writes them when due.
    std::deque<std::pair<runtime::Instant, rtp::RtpPacket>> to_write;
    auto start_frame = [&] {
        const bool key = frame % 120 == 0;
        const std::size_t n = key ? 150 : std::uniform_int_distribution<std::size_t>(10, 40)(sizes);
        pacing.start_frame(n, n * 300);
        for (std::size_t c = 0; c < n; ++c) {
            rtp::RtpPacket p;
            p.header.payload_type = 102;
            p.header.sequence_number = sequence++;
            p.header.timestamp = frame * 1500;
            p.header.ssrc = kVideo;
            p.header.marker = c + 1 == n;
            p.payload.assign(300, static_cast<std::uint8_t>(p.header.sequence_number));
            to_write.emplace_back(pacing.wait_before(c).value_or(call.clock.now()), std::move(p));
        }
        media_packets += n;
        evaluation.count_media_packets(static_cast<std::uint32_t>(n));
        ++frame;
    };

    for (auto elapsed = milliseconds(0); elapsed <= sending + drain; elapsed += milliseconds(1), call.clock.advance(milliseconds(1))) {
        const auto now = call.clock.now();
        to_viewer.deliver_due(now);
        to_host.deliver_due(now);
        if (elapsed < sending && now >= start + std::chrono::microseconds(frame * 1'000'000LL / 60)) start_frame();
        bool wrote_frame_end = false;
        while (!to_write.empty() && to_write.front().first <= now) {
            wrote_frame_end = to_write.front().second.header.marker;
            ASSERT_TRUE(call.video->write_rtp(std::move(to_write.front().second)));
            to_write.pop_front();
        }
        if (wrote_frame_end) {
            evaluation.after_rtp_frame();
            highest_share = std::max(highest_share, call.cells->flexfec_share.load());
        }
        call.host->run_timers();
        call.viewer->run_timers();
        for (auto& m : call.host->take_sent()) {
            if (m.is_rtp() && m.rtp().header.ssrc == kVideo) {
                const auto s = m.rtp().header.sequence_number;
                const bool first = sent_once.insert(s).second;
                if (!first) ++resends;
                if (to_viewer.carry(m, now) && first) arrived_first_time.insert(s);
            } else {
                if (m.is_rtp()) ++repairs;
                to_viewer.carry(m, now);
            }
        }
        for (auto& m : call.viewer->take_sent()) to_host.carry(m, now);
        while (auto event = track->try_read()) delivered.insert(event->packet.header.sequence_number);
    }

    const auto rebuilt = call.decoder->rebuilt();
    std::size_t resent_only = 0;
    for (auto s : delivered) {
        if (!arrived_first_time.contains(s)) ++resent_only;
    }
    SCOPED_TRACE(fmt::format("{} media packets: {} arrived, {} rebuilt, {} resends sent, {} repairs sent", media_packets,
                             arrived_first_time.size(), rebuilt, resends, repairs));
    EXPECT_EQ(frame, 1800u);
    EXPECT_EQ(sent_once.size(), media_packets);
    EXPECT_EQ(delivered.size(), media_packets);  // every packet of every frame
    EXPECT_GT(rebuilt, 0u);
    EXPECT_GT(resends, 0u);
    EXPECT_LE(rebuilt, resent_only);  // rebuilt ones were lost on the way
    EXPECT_GT(highest_share, 10);
    EXPECT_EQ(call.cells->path_rate_cap.load(), path_feedback::kNoRateLimit);  // the link never queued
}

}  // namespace
}  // namespace quillmarsh::host::session
