#include <gtest/gtest.h>

#include <numeric>

#include "audio/audio_timing_probe.hpp"
#include "quillmarsh/json/write.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::audio {
namespace {

TEST(AudioTimingProbe, SummarizesWithNearestRanks) {
    struct Case {
        std::vector<double> values;
        std::string summary;
    };
    std::vector<double> twenty(20);
    std::iota(twenty.begin(), twenty.end(), 1.0);
    const std::vector<Case> cases = {
        {twenty, R"({"max":20.0,"p50":10.0,"p95":19.0,"samples":20})"},
        {{2.5}, R"({"max":2.5,"p50":2.5,"p95":2.5,"samples":1})"},
        {{}, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_text(summarize_stage(c.values)), c.summary);
}

TEST(AudioTimingProbe, KeepsTheFirst4096AndReportsSorted) {
    AudioTimingProbe probe;
    for (int i = 0; i < 5000; ++i) AudioTimingProbe::record(probe.pcm_queue, 1.0);
    probe.blocks = 5000;
    EXPECT_EQ(probe.pcm_queue.size(), 4096U);
    EXPECT_EQ(audio_timing_report(probe),
              R"({"block_enqueue_to_rtp_handoff":null,"blocks":5000,"opus_encode":null,"pacing_wait":null,"packets":0,)"
              R"("pcm_queue":{"max":1.0,"p50":1.0,"p95":1.0,"samples":4096},"rtp_handoff":null,)"
              R"("sampling":"first 4096 observations per stage","segments":0,"unit":"ms"})");
}

TEST(AudioTimingProbe, OnlyTheValueOneTurnsItOn) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    const std::vector<Case> cases = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        host::testing::ScopedEnv env{"QUILLMARSH_AUDIO_TIMING", c.value};
        EXPECT_EQ(audio_timing_probe_from_environment().has_value(), c.on) << c.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace quillmarsh::host::audio
