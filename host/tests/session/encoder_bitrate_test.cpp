#include "session/encoder_bitrate.hpp"

#include <gtest/gtest.h>

#include "support/recorded_log.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;

TEST(EncoderBitrateTest, TargetBitrates) {
    struct Case {
        BitrateInputs in;
        std::uint32_t kbps;
    };
    const std::vector<Case> cases = {
        {{.viewer_kbps = 5000, .flexfec_share = 20}, 4166},
        {{.viewer_kbps = 5000, .flexfec_share = 20, .software = true}, 5000},
        {{.viewer_kbps = 5000, .adaptive_kbps = 3000}, 3000},
        {{.viewer_kbps = 5000, .path_cap_kbps = 2000, .path_factor = 900}, 1800},
        {{.viewer_kbps = 5000, .path_cap_kbps = 2001, .path_factor = 500}, 1001},  // rounds half up
        {{.viewer_kbps = 5000, .path_cap_kbps = 0}, 0},
        {{.viewer_kbps = 0xFFFFFFFF, .flexfec_share = 0}, 42949672},  // the budget saturates
        {{.viewer_kbps = 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(target_bitrate_kbps(c.in), c.kbps) << c.in.viewer_kbps;
}

class BitrateEncoder final : public encode::VideoEncoder {
public:
    std::string_view name() const override { return "test"; }
    bool is_hevc() const override { return false; }
    encode::EncoderConfig config() const override { return {}; }
    Result<std::optional<encode::EncoderOutput>> encode_frame(const capture::CapturedPicture&, bool) override {
        return std::nullopt;
    }
    Result<std::optional<encode::EncoderOutput>> drain() override { return std::nullopt; }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t kbps) override {
        calls.push_back(kbps);
        if (refuse) return fail("rate control refused");
        return {};
    }
    bool is_software() const override { return software; }

    bool refuse = false;
    bool software = false;
    std::vector<std::uint32_t> calls;
};

// A refused change keeps the old value, is tried again once a second and warned about once per value.
TEST(EncoderBitrateTest, RefusedChangesKeepTheOldValueAndRetryOnceASecond) {
    testing::RecordedLog log;
    BitrateEncoder encoder;
    encoder.refuse = true;
    BitrateChanger changer(1000);
    const runtime::Instant t = runtime::Instant{} + 1h;
    EXPECT_FALSE(changer.apply(encoder, 1000, t));  // unchanged: not asked
    EXPECT_FALSE(changer.apply(encoder, 2000, t));
    EXPECT_FALSE(changer.apply(encoder, 2000, t + 999ms));
    EXPECT_FALSE(changer.apply(encoder, 2000, t + 1s));
    EXPECT_FALSE(changer.apply(encoder, 3000, t + 2s));
    EXPECT_EQ(changer.applied(), 1000u);
    EXPECT_EQ(encoder.calls, (std::vector<std::uint32_t>{2000, 2000, 3000}));
    EXPECT_EQ(log.messages(log::Level::Warn),
              (std::vector<std::string>{"bitrate change failed: rate control refused",
                                        "bitrate change failed: rate control refused"}));

    encoder.refuse = false;
    EXPECT_FALSE(changer.apply(encoder, 3000, t + 3s));  // hardware: no keyframe needed
    EXPECT_EQ(changer.applied(), 3000u);
    encoder.software = true;
    EXPECT_TRUE(changer.apply(encoder, 4000, t + 3s));
    encoder.refuse = true;
    EXPECT_FALSE(changer.apply(encoder, 5000, t + 4s));  // a software change that failed asks none
}

}  // namespace
}  // namespace quillmarsh::host::session
