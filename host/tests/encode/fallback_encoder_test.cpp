#include "encode/fallback_encoder.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::encode {
namespace {

// An encoder that answers from a script and notes how it was called.
struct Calls {
    std::vector<bool> force_keyframes;
    int drains = 0;
};

class ScriptedEncoder final : public VideoEncoder {
public:
    ScriptedEncoder(std::string name, EncoderConfig config, Calls& calls) : name_(std::move(name)), config_(config), calls_(calls) {}

    std::deque<Result<std::optional<EncoderOutput>>> answers;

    std::string_view name() const override { return name_; }
    bool is_hevc() const override { return false; }
    EncoderConfig config() const override { return config_; }
    Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture&, bool force) override {
        calls_.force_keyframes.push_back(force);
        return next();
    }
    Result<std::optional<EncoderOutput>> drain() override {
        ++calls_.drains;
        return next();
    }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t kbps) override {
        config_.bitrate_kbps = kbps;
        return {};
    }
    bool is_software() const override { return false; }

private:
    Result<std::optional<EncoderOutput>> next() {
        if (answers.empty()) return EncoderOutput{.data = {0, 0, 1, 0x65}, .keyframe = true};
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::string name_;
    EncoderConfig config_;
    Calls& calls_;
};

struct Fixture {
    Calls first_calls, second_calls;
    std::optional<EncoderConfig> factory_config;
    int factory_runs = 0;
    bool factory_fails = false;

    VideoEncoderPtr first(std::deque<Result<std::optional<EncoderOutput>>> answers) {
        auto e = std::make_unique<ScriptedEncoder>("first", EncoderConfig{64, 64, 30, 1000}, first_calls);
        e->answers = std::move(answers);
        return e;
    }
    EncoderFactory factory(std::deque<Result<std::optional<EncoderOutput>>> answers = {}) {
        return [this, answers](EncoderConfig config) -> Result<VideoEncoderPtr> {
            ++factory_runs;
            factory_config = config;
            if (factory_fails) return fail("no second encoder");
            auto e = std::make_unique<ScriptedEncoder>("second", config, second_calls);
            e->answers = answers;
            return VideoEncoderPtr(std::move(e));
        };
    }
};

capture::CapturedPicture picture() { return testing::cpu_picture(std::vector<std::uint8_t>(64 * 64 * 4), 64, 64, {}); }

TEST(FallbackEncoder, SwitchesWithinTheCallAndReencodesAsAKeyframe) {
    log::Capture logs;
    Fixture f;
    FallbackEncoder encoder(f.first({fail("device lost")}), f.factory());
    ASSERT_TRUE(encoder.set_bitrate(2500).has_value());
    auto output = encoder.encode_frame(picture(), false);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->has_value());
    EXPECT_EQ(encoder.name(), "second");
    EXPECT_EQ(f.second_calls.force_keyframes, std::vector<bool>{true});
    EXPECT_EQ(f.factory_config, (EncoderConfig{64, 64, 30, 2500}));
    EXPECT_TRUE(logs.contains("first failed during encoding (device lost); switching encoder"));
}

TEST(FallbackEncoder, ADrainFailureIsReturnedOnceThenTheNewEncoderAnswers) {
    log::Capture logs;
    Fixture f;
    FallbackEncoder encoder(f.first({fail("stalled")}), f.factory({std::optional<EncoderOutput>{}}));
    auto drained = encoder.drain();
    ASSERT_FALSE(drained.has_value());
    EXPECT_EQ(drained.error().chain_text(), "stalled");
    EXPECT_TRUE(logs.contains("first failed while draining (stalled); switching encoder"));
    EXPECT_EQ(f.second_calls.drains, 0);
    EXPECT_TRUE(encoder.drain().has_value());
    EXPECT_EQ(f.second_calls.drains, 1);
}

TEST(FallbackEncoder, SwitchesOnlyOnce) {
    Fixture f;
    FallbackEncoder encoder(f.first({fail("first failure")}), f.factory({fail("second failure"), fail("third")}));
    EXPECT_FALSE(encoder.encode_frame(picture(), false).has_value());  // switched, then the new one failed
    auto again = encoder.encode_frame(picture(), false);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().chain_text(), "third");
    EXPECT_EQ(f.factory_runs, 1);
}

TEST(FallbackEncoder, AFailedFactoryKeepsTheEncoderWithoutFallback) {
    Fixture f;
    f.factory_fails = true;
    FallbackEncoder encoder(f.first({fail("first failure"), fail("later failure")}), f.factory());
    auto output = encoder.encode_frame(picture(), false);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().chain_text(), "no second encoder");
    EXPECT_EQ(encoder.name(), "first");
    auto later = encoder.encode_frame(picture(), false);
    EXPECT_EQ(later.error().chain_text(), "later failure");
    EXPECT_EQ(f.factory_runs, 1);
}

TEST(FallbackEncoder, SuccessesPassThrough) {
    Fixture f;
    FallbackEncoder encoder(f.first({std::optional<EncoderOutput>{}}), f.factory());
    auto output = encoder.encode_frame(picture(), true);
    ASSERT_TRUE(output.has_value());
    EXPECT_FALSE(output->has_value());
    EXPECT_EQ(f.first_calls.force_keyframes, std::vector<bool>{true});
    EXPECT_EQ(f.factory_runs, 0);
}

}  // namespace
}  // namespace quillmarsh::host::encode
