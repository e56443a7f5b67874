// What a session registers with the stack, per encoder preference and environment switch.

#include <gtest/gtest.h>

#include "session/media_setup.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
using config::EncoderPreference;

struct RegistrationCase {
    const char* name;
    EncoderPreference encoder;
    SessionSwitches switches;
    std::vector<std::uint8_t> video;  // payload types in order
};

class RegistrationsTest : public ::testing::TestWithParam<RegistrationCase> {};

std::vector<std::uint8_t> payload_types(const pc::MediaEngine& media, pc::MediaKind kind) {
    std::vector<std::uint8_t> types;
    for (const auto& codec : media.codecs(kind)) types.push_back(codec.payload_type);
    return types;
}

TEST_P(RegistrationsTest, RegistersCodecsInTheHostsOrder) {
    const RegistrationCase& c = GetParam();
    bool hook_ran = false;
    auto controls = std::make_shared<StreamControls>();
    auto hook = [&](MediaSetup& s, const LossProtectionInputs& in) -> Result<void> {
        hook_ran = s.interceptors.size() == 0 && in.video_ssrc == 77 && in.controls == controls;  // in place of the standard layers
        return {};
    };
    auto setup = build_media_setup(c.encoder, c.switches, hook, {77, 20000, controls});
    ASSERT_TRUE(setup) << setup.error().chain_text();
    EXPECT_TRUE(hook_ran);
    EXPECT_EQ(payload_types(setup->media, pc::MediaKind::Video), c.video);
    EXPECT_EQ(payload_types(setup->media, pc::MediaKind::Audio), std::vector<std::uint8_t>{111});
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, RegistrationsTest,
    ::testing::Values(RegistrationCase{"Auto", EncoderPreference::Auto, {}, {102, 126, 53}},
                      RegistrationCase{"Hardware", EncoderPreference::Hardware, {}, {102, 126, 53}},
                      RegistrationCase{"Software", EncoderPreference::Software, {}, {102, 53}},
                      RegistrationCase{"SoftwareSwitch", EncoderPreference::Auto, {.software_encoder = true}, {102, 53}},
                      RegistrationCase{"HevcSwitch", EncoderPreference::Auto, {.disable_hevc = true}, {102, 53}},
                      RegistrationCase{"FlexfecSwitch", EncoderPreference::Auto, {.disable_flexfec = true}, {102, 126}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Registrations, CodecsFeedbackAndExtensionsAsTheViewerSeesThem) {
    auto setup = build_media_setup(EncoderPreference::Auto, {}, nullptr);
    ASSERT_TRUE(setup);
    const auto* h264 = setup->media.find_codec(pc::MediaKind::Video, "video/H264");
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(h264->capability.sdp_fmtp_line, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
    const std::vector<pc::RtcpFeedback> video_feedback{{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}};
    EXPECT_EQ(h264->capability.rtcp_feedback, video_feedback);
    const auto* flexfec = setup->media.find_codec(pc::MediaKind::Video, "video/flexfec-03");
    ASSERT_NE(flexfec, nullptr);
    EXPECT_TRUE(flexfec->capability.rtcp_feedback.empty());
    EXPECT_EQ(flexfec->capability.sdp_fmtp_line, "repair-window=10000000");
    const auto* opus = setup->media.find_codec(pc::MediaKind::Audio, "audio/opus");
    ASSERT_NE(opus, nullptr);
    EXPECT_EQ(opus->capability.channels, 2);
    EXPECT_EQ(opus->capability.sdp_fmtp_line, "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1");
    const std::vector<pc::RtcpFeedback> audio_feedback{{"transport-cc", ""}};
    EXPECT_EQ(opus->capability.rtcp_feedback, audio_feedback);
    std::vector<std::string> video_extensions;
    for (const auto& e : setup->media.header_extensions(pc::MediaKind::Video)) video_extensions.push_back(e.parameters.uri);
    ASSERT_FALSE(video_extensions.empty());
    EXPECT_EQ(video_extensions.front(), rtc::rtp::kPlayoutDelayUri);  // registered before Opus and the standard layers
    EXPECT_EQ(video_extensions.size(), 5u);
    EXPECT_EQ(setup->media.header_extensions(pc::MediaKind::Audio).size(), 1u);
}

TEST(Registrations, AHookFailureEndsTheSetUp) {
    auto setup = build_media_setup(EncoderPreference::Auto, {}, [](MediaSetup&, const LossProtectionInputs&) -> Result<void> { return fail("refused"); });
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().chain_text(), "refused");
}

}  // namespace
}  // namespace quillmarsh::host::session
