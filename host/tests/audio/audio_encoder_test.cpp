#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <vector>

#include "audio/audio_encoder.hpp"

namespace quillmarsh::host::audio {
namespace {

std::vector<std::int16_t> tone(std::size_t samples, std::size_t start = 0) {
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>((start + i) / 2) * 0.13));
    }
    return out;
}

TEST(AudioEncoder, CarriesSamplesAcrossCalls) {
    struct Case {
        const char* name;
        std::vector<std::size_t> calls;
        std::size_t packets;
        std::size_t pending;
    };
    const std::vector<Case> cases = {
        {"959 then 1", {959, 1}, 1, 0},
        {"1920", {1920}, 2, 0},
        {"empty", {0}, 0, 0},
        {"880 frames twice", {1760, 1760}, 3, 640},
    };
    for (const auto& c : cases) {
        auto encoder = AudioEncoder::create();
        ASSERT_TRUE(encoder) << c.name;
        std::vector<EncodedAudio> out;
        for (std::size_t n : c.calls) ASSERT_TRUE(encoder->encode(tone(n), out)) << c.name;
        EXPECT_EQ(out.size(), c.packets) << c.name;
        EXPECT_EQ(encoder->pending_samples(), c.pending) << c.name;
        for (const auto& packet : out) {
            EXPECT_EQ(packet.duration, std::chrono::milliseconds(10));
            EXPECT_LE(packet.data.size(), kLargestPacket);
            EXPECT_FALSE(packet.data.empty());
        }
    }
}

TEST(AudioEncoder, ResetStartsAfresh) {
    auto fresh = AudioEncoder::create();
    auto used = AudioEncoder::create();
    ASSERT_TRUE(fresh && used);
    std::vector<EncodedAudio> ignored;
    ASSERT_TRUE(used->encode(tone(1500, 7777), ignored));
    ASSERT_TRUE(used->reset());
    EXPECT_EQ(used->pending_samples(), 0U);
    std::vector<EncodedAudio> a;
    std::vector<EncodedAudio> b;
    ASSERT_TRUE(fresh->encode(tone(960), a));
    ASSERT_TRUE(used->encode(tone(960), b));
    ASSERT_EQ(a.size(), 1U);
    ASSERT_EQ(b.size(), 1U);
    EXPECT_EQ(a[0].data, b[0].data);
}

}  // namespace
}  // namespace quillmarsh::host::audio
