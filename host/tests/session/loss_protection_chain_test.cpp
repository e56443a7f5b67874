#include "session/loss_protection.hpp"

#include <gtest/gtest.h>

#include "session/shared_values.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
namespace rtp = rtc::rtp;
using std::chrono::milliseconds;

constexpr std::uint32_t kVideo = 0x0BADCAFE, kRepair = 0x0FEC0FEC;
constexpr std::uint8_t kTransportCcId = 3;

Result<MediaSetup> session_setup(const std::shared_ptr<StreamControls>& controls, const SessionSwitches& switches = {}) {
    return build_media_setup(config::EncoderPreference::Auto, switches, host_loss_protection, {kVideo, 10000, controls});
}

// The session's own set-up, on the cells of its stream controls.
struct Chain {
    explicit Chain(const std::shared_ptr<StreamControls>& controls = std::make_shared<StreamControls>())
        : cells(controls->path) {
        auto setup = session_setup(controls);
        EXPECT_TRUE(setup);
        bind(setup->interceptors);
    }
    void bind(const pc::InterceptorRegistry& layers) {
        chain = layers.build();
        rtp::StreamInfo info;
        info.ssrc = kVideo;
        info.repair_ssrc = kRepair;
        info.repair_payload_type = kFlexFecPayloadType;
        info.extensions = {{kTransportCcId, std::string(rtp::kTransportCcUri)}};
        info.feedback = {{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}};
        chain.bind_local_stream(info);
        cells->flexfec_share = 100;
    }
    std::vector<rtp::Message> sent() {
        std::vector<rtp::Message> out;
        while (auto m = chain.poll_write()) out.push_back(std::move(*m));
        return out;
    }
    static std::optional<std::uint16_t> transport_number(const rtp::RtpPacket& p) {
        auto e = p.extension(kTransportCcId);
        if (!e) return std::nullopt;
        return static_cast<std::uint16_t>((*e)[0] << 8 | (*e)[1]);
    }

    std::shared_ptr<path_feedback::LossProtectionCells> cells;
    rtp::InterceptorChain chain;
    const rtp::Instant start = rtp::Instant{} + std::chrono::hours(1);
};

// PathFeedback numbers media only; repairs are made inside the resend buffer and the sender reports.
TEST(LossProtectionChain, RepairsAreNeitherNumberedKeptNorCounted) {
    Chain c;
    for (std::uint16_t s = 0; s < 3; ++s) {
        rtp::RtpPacket p;
        p.header.ssrc = kVideo;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(100 + s);
        p.header.marker = s == 2;
        p.payload.assign(200, static_cast<std::uint8_t>(s));
        ASSERT_TRUE(c.chain.handle_write(rtp::Message{std::move(p), c.start}, c.start));
    }
    auto sent = c.sent();
    ASSERT_EQ(sent.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Chain::transport_number(sent[i].rtp()), static_cast<std::uint16_t>(i));
    std::vector<std::uint16_t> repair_numbers;
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(sent[i].rtp().header.ssrc, kRepair);
        EXPECT_FALSE(Chain::transport_number(sent[i].rtp()));
        repair_numbers.push_back(sent[i].rtp().header.sequence_number);
    }

    // A NACK brings back the media packet with its number, without new repairs; repair numbers are not kept.
    rtp::GenericNack nack{1, kVideo, rtp::GenericNack::pairs_for(std::vector<std::uint16_t>{101})};
    rtp::GenericNack of_repairs{1, kRepair, rtp::GenericNack::pairs_for(repair_numbers)};
    ASSERT_TRUE(c.chain.handle_read(rtp::Message{rtp::RtcpCompound{nack, of_repairs}, c.start}, c.start + milliseconds(50)));
    sent = c.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rtp().header.sequence_number, 101);
    EXPECT_EQ(Chain::transport_number(sent[0].rtp()), 1);
    EXPECT_EQ(c.cells->lost_packets.load(), 1u);

    c.chain.handle_timeout(c.start + milliseconds(60));
    c.chain.handle_timeout(c.start + milliseconds(1100));
    std::optional<rtp::SenderReport> report;
    for (auto& m : c.sent()) {
        if (m.is_rtp()) continue;
        for (auto& p : m.rtcp()) {
            if (auto* sr = std::get_if<rtp::SenderReport>(&p)) report = *sr;
        }
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(report->packet_count, 3u);
    EXPECT_EQ(report->octet_count, 600u);
}

// The session's chain repairs at the share the stream task sets, and counts losses where it reads them.
TEST(LossProtectionChain, TheSessionsChainWorksOnItsStreamControls) {
    auto controls = std::make_shared<StreamControls>();
    Chain c(controls);
    controls->flexfec_share->store(100);
    for (std::uint16_t s = 0; s < 3; ++s) {
        rtp::RtpPacket p;
        p.header.ssrc = kVideo;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(100 + s);
        p.header.marker = s == 2;
        p.payload.assign(200, static_cast<std::uint8_t>(s));
        ASSERT_TRUE(c.chain.handle_write(rtp::Message{std::move(p), c.start}, c.start));
    }
    auto sent = c.sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].rtp().header.ssrc, kRepair);
    EXPECT_EQ(Chain::transport_number(sent[2].rtp()), 2);
    rtp::GenericNack nack{1, kVideo, rtp::GenericNack::pairs_for(std::vector<std::uint16_t>{101})};
    ASSERT_TRUE(c.chain.handle_read(rtp::Message{rtp::RtcpCompound{nack}, c.start}, c.start + milliseconds(50)));
    EXPECT_EQ(controls->lost_packets->load(), 1u);
}

TEST(LossProtectionChain, RepairCodecUnlessDisabled) {
    struct Case {
        std::optional<std::string> disable;
        bool offered;
    };
    const Case cases[] = {{std::nullopt, true}, {"", false}, {"1", false}};
    for (const auto& c : cases) {
        testing::ScopedEnv env("QUILLMARSH_DISABLE_FLEXFEC", c.disable);
        auto setup = session_setup(std::make_shared<StreamControls>(), SessionSwitches::from_environment());
        ASSERT_TRUE(setup);
        const auto* codec = setup->media.find_codec(pc::MediaKind::Video, "video/flexfec-03");
        EXPECT_EQ(codec != nullptr, c.offered);
        if (codec) {
            EXPECT_EQ(codec->payload_type, 53);
            EXPECT_EQ(codec->capability.sdp_fmtp_line, "repair-window=10000000");
            EXPECT_TRUE(codec->capability.rtcp_feedback.empty());
        }
        EXPECT_EQ(setup->interceptors.size(), 7u);  // FlexFEC, NACK x2, reports x2, feedback receiver, PathFeedback
    }
}

}  // namespace
}  // namespace quillmarsh::host::session
