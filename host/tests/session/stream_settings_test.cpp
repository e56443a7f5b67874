#include "session/stream_settings.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;

TEST(StreamSettingsTest, CycleTargetBitrates) {
    struct Case {
        std::uint32_t viewer, adaptive, cap, factor, host, kbps;
    };
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const std::vector<Case> cases = {
        {3000, kNone, 10000, 500, 20000, 3000},
        {200, kNone, kNone, 1000, 20000, 500},
        {3000, kNone, kNone, 1000, 0, 500},
        {8000, 6000, kNone, 1000, 20000, 6000},
        {8000, kNone, 5000, 900, 20000, 4500},
        {kNone, kNone, kNone, 1000, kNone, 42949672},
    };
    for (const Case& c : cases) EXPECT_EQ(cycle_target_bitrate(c.viewer, c.adaptive, c.cap, c.factor, c.host), c.kbps);
}

TEST(StreamSettingsTest, FrameRateAndHeightBound) {
    EXPECT_EQ(cycle_frame_rate(0, 60), 1u);
    EXPECT_EQ(cycle_frame_rate(120, 60), 60u);
    EXPECT_EQ(cycle_frame_rate(30, 0), 1u);
    EXPECT_EQ(cycle_frame_rate(30, 60), 30u);
    EXPECT_EQ(cycle_height_bound(2160, 1080), 1080u);
    EXPECT_EQ(cycle_height_bound(2160, 0), 360u);
    EXPECT_EQ(cycle_height_bound(720, 1440), 720u);
}

pc::RtpCodecParameters codec(std::string mime, std::uint8_t type) {
    return pc::RtpCodecParameters{.capability = {.mime_type = std::move(mime)}, .payload_type = type};
}

TEST(StreamSettingsTest, SenderSettingsFromTheNegotiation) {
    struct Case {
        pc::RtpSendParameters parameters;
        SenderSettings settings;
    };
    const std::string playout(rtc::rtp::kPlayoutDelayUri);
    const std::vector<Case> cases = {
        {{}, {}},
        {{.codecs = {codec("video/h264", 96), codec("VIDEO/H265", 49), codec("video/flexfec-03", 53)},
          .header_extensions = {{playout, 4}},
          .encodings = {{.ssrc = 1, .repair_ssrc = 2}}},
         {.h265_payload_type = 49, .flexfec_ssrc = 2, .playout_delay_id = 4}},
        // FlexFEC needs both the codec and the repair stream.
        {{.codecs = {codec("video/H264", 102), codec("video/flexfec-03", 53)}, .encodings = {{.ssrc = 1}}}, {}},
        {{.codecs = {codec("video/H264", 102)}, .encodings = {{.ssrc = 1, .repair_ssrc = 2}}}, {}},
    };
    for (const Case& c : cases) {
        const SenderSettings s = sender_settings(c.parameters);
        EXPECT_EQ(s.h265_payload_type, c.settings.h265_payload_type);
        EXPECT_EQ(s.flexfec_ssrc, c.settings.flexfec_ssrc);
        EXPECT_EQ(s.playout_delay_id, c.settings.playout_delay_id);
    }
}

}  // namespace
}  // namespace quillmarsh::host::session
