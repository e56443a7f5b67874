#include "audio/playback_queue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "audio/audio_resampler.hpp"

namespace quillmarsh::viewer::audio {
namespace {

std::vector<float> counting(std::size_t values, float from = 1) {
    std::vector<float> v(values);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(PlaybackQueue, TrimsBackTo75Ms) {
    struct Case {
        std::uint32_t rate;
        std::size_t pushed, left;
    };
    for (const Case& c : {Case{48000, 7682, 7200}, Case{48000, 7680, 7680}, Case{44100, 7058, 6616}, Case{48000, 20000, 7200}}) {
        PlaybackQueue queue;
        queue.device_rate = c.rate;
        const auto samples = counting(c.pushed);
        queue_samples(queue, samples, 1.0f);
        EXPECT_EQ(queue.samples.size(), c.left) << c.rate << " " << c.pushed;
        EXPECT_EQ(queue.samples.back(), static_cast<float>(c.pushed));  // the oldest sound goes
    }
}

TEST(PlaybackQueue, GainScalesWhatIsQueuedFromThenOn) {
    PlaybackQueue queue;
    queue.device_rate = 48000;
    queue_samples(queue, std::vector<float>{0.5f, 0.5f}, 1.0f);
    queue_samples(queue, std::vector<float>{0.5f, 0.5f}, 0.0f);
    EXPECT_EQ(std::vector<float>(queue.samples.begin(), queue.samples.end()), (std::vector<float>{0.5f, 0.5f, 0, 0}));
}

TEST(PlaybackQueue, FillsChannelsInPairsAfterRefilling) {
    struct Case {
        std::uint16_t channels;
        std::vector<float> first_frame;
    };
    for (const Case& c : {Case{1, {1}}, Case{2, {1, 2}}, Case{6, {1, 2, 1, 2, 1, 2}}}) {
        PlaybackQueue queue;
        queue.device_rate = 48000;
        queue.generation = 3;
        std::vector<float> buffer(c.channels * 4u, -9);
        queue.samples.assign(2878, 0.25f);  // below 30 ms
        fill_output_buffer(queue, 3, c.channels, buffer);
        EXPECT_EQ(buffer, std::vector<float>(buffer.size(), 0.0f));
        queue.samples.clear();
        const auto samples = counting(2880);
        queue.samples.assign(samples.begin(), samples.end());
        fill_output_buffer(queue, 3, c.channels, buffer);
        EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + c.channels), c.first_frame);
        EXPECT_EQ(queue.samples.size(), 2880u - 8);
        EXPECT_FALSE(queue.refilling);
    }
}

TEST(PlaybackQueue, RunningDrySilencesTheRestAndRefills) {
    PlaybackQueue queue;
    queue.device_rate = 48000;
    queue.refilling = false;
    queue.samples = {1, 2, 3};
    std::vector<float> buffer(8, -9);
    fill_output_buffer(queue, 0, 2, buffer);
    EXPECT_EQ(buffer, (std::vector<float>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(queue.refilling);
    EXPECT_TRUE(queue.samples.empty());
}

TEST(PlaybackQueue, ReplacedStreamPlaysSilence) {
    PlaybackQueue queue;
    queue.device_rate = 48000;
    queue.generation = 2;
    queue.refilling = false;
    queue.samples.assign(4000, 0.5f);
    std::vector<float> buffer(8, -9);
    fill_output_buffer(queue, 1, 2, buffer);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
    EXPECT_EQ(queue.samples.size(), 4000u);
}

TEST(AudioResampler, To44100IsContinuousAcrossBlocks) {
    AudioResampler resampler(48000.0 / 44100.0);
    std::vector<float> all;
    for (int block = 0; block < 10; ++block) {
        std::vector<float> input;
        for (int i = 0; i < 480; ++i) {
            const float t = static_cast<float>(block * 480 + i);
            input.push_back(t);
            input.push_back(-t);
        }
        const auto out = resampler.process(input);
        EXPECT_NEAR(out.size() / 2.0, 441, 1.0);
        all.insert(all.end(), out.begin(), out.end());
    }
    // A ramp stays a ramp: every output step is one resampling step of input.
    for (std::size_t i = 2; i < all.size(); i += 2) {
        EXPECT_NEAR(all[i] - all[i - 2], 48000.0 / 44100.0, 1e-3) << i;
        EXPECT_EQ(all[i + 1], -all[i]);
    }
    EXPECT_NEAR(all.size() / 2.0, 4410, 1.0);
}

}  // namespace
}  // namespace quillmarsh::viewer::audio
