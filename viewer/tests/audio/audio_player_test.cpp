#include "audio/audio_player.hpp"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>

#include "audio/audio_start.hpp"
#include "audio/playback_gain.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::audio {
namespace {

// Real Opus packets of a 440 Hz tone, with in-band FEC.
class ToneEncoder {
public:
    explicit ToneEncoder(int frame_ms) : frame_(48 * frame_ms) {
        int error = 0;
        encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
        opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(20));
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(64000));
    }
    ~ToneEncoder() { opus_encoder_destroy(encoder_); }
    std::vector<std::uint8_t> next() {
        std::vector<float> pcm(frame_ * 2u);
        for (int i = 0; i < frame_; ++i, ++t_) pcm[i * 2u] = pcm[i * 2u + 1] = 0.3f * std::sin(2 * M_PI * 440 * t_ / 48000.0);
        std::vector<std::uint8_t> packet(1500);
        const int n = opus_encode_float(encoder_, pcm.data(), frame_, packet.data(), static_cast<opus_int32>(packet.size()));
        packet.resize(n > 0 ? n : 0);
        return packet;
    }

private:
    int frame_;
    long t_ = 0;
    ::OpusEncoder* encoder_ = nullptr;
};

struct PlayerRig {
    std::shared_ptr<SharedPlaybackQueue> queue = std::make_shared<SharedPlaybackQueue>();
    std::unique_ptr<AudioPlayer> player;
    explicit PlayerRig(std::uint32_t rate) {
        queue->queue.device_rate = rate;
        auto decoder = OpusDecoder::create();
        EXPECT_TRUE(decoder);
        player = std::make_unique<AudioPlayer>(std::move(*decoder), queue, std::make_shared<DeviceEvents>());
    }
    std::size_t queued() {
        std::lock_guard guard(queue->lock);
        return queue->queue.samples.size();
    }
    void clear() {
        std::lock_guard guard(queue->lock);
        queue->queue.samples.clear();
    }
};

TEST(AudioPlayer, FecForOneLostConcealmentForMore) {
    struct Case {
        std::uint16_t lost;
        std::size_t frames;  // queued by the packet after the gap
    };
    for (const Case& c : {Case{0, 480}, Case{1, 960}, Case{2, 1440}, Case{10, 7 * 480}}) {
        PlayerRig rig(48000);
        ToneEncoder tone(10);
        for (int i = 0; i < 3; ++i) rig.player->on_packet(tone.next(), 0);
        rig.clear();
        for (int i = 0; i < c.lost; ++i) tone.next();
        rig.player->on_packet(tone.next(), c.lost);
        EXPECT_EQ(rig.queued(), c.frames * 2) << c.lost;
    }
}

TEST(AudioPlayer, LastFrameFollowsThePacketSize) {
    PlayerRig rig(48000);
    EXPECT_EQ(rig.player->last_frame(), 480);
    ToneEncoder tone(20);
    rig.player->on_packet(tone.next(), 0);
    EXPECT_EQ(rig.player->last_frame(), 960);
    rig.clear();
    tone.next();
    rig.player->on_packet(tone.next(), 1);
    EXPECT_EQ(rig.queued(), 2u * 1920);
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff};
    rig.player->on_packet(garbage, 0);
    EXPECT_EQ(rig.player->last_frame(), 960);
}

TEST(AudioPlayer, NothingQueuedBeforeAStreamOpened) {
    PlayerRig rig(0);
    ToneEncoder tone(10);
    rig.player->on_packet(tone.next(), 0);
    EXPECT_EQ(rig.queued(), 0u);
}

TEST(AudioPlayer, ResamplesTo44100AndAppliesTheGain) {
    PlayerRig rig(44100);
    ToneEncoder tone(10);
    for (int i = 0; i < 5; ++i) rig.player->on_packet(tone.next(), 0);
    EXPECT_NEAR(rig.queued() / 2.0, 5 * 441, 2);
    set_playback_gain(0.0f);
    rig.clear();
    rig.player->on_packet(tone.next(), 0);
    set_playback_gain(1.0f);
    std::lock_guard guard(rig.queue->lock);
    ASSERT_FALSE(rig.queue->queue.samples.empty());
    for (float s : rig.queue->queue.samples) ASSERT_EQ(s, 0.0f);
}

TEST(AudioPlayerCell, FailedStartTellsTheUserAndIsTriedAgain) {
    log::Capture capture;
    AudioPlayerCell cell;
    std::vector<std::optional<std::string>> statuses;
    AudioStatus status = [&](std::optional<std::string> s) { statuses.push_back(std::move(s)); };
    int attempts = 0;
    StartPlayer failing = [&]() -> Result<std::shared_ptr<AudioPlayer>> {
        ++attempts;
        return fail(Error("no memory").context("opus decoder"));
    };
    cell.audio_start_thread(failing, status);
    EXPECT_EQ(cell.player(), nullptr);
    EXPECT_TRUE(capture.contains("audio disabled: opus decoder: no memory"));
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], std::string(kSoundFailedText));
    cell.on_packet(std::vector<std::uint8_t>{1, 2, 3}, 0);  // ignored without a player

    auto working = [&]() -> Result<std::shared_ptr<AudioPlayer>> {
        ++attempts;
        auto decoder = OpusDecoder::create();
        return std::make_shared<AudioPlayer>(std::move(*decoder), std::make_shared<SharedPlaybackQueue>(),
                                             std::make_shared<DeviceEvents>());
    };
    cell.audio_start_thread(working, status);
    ASSERT_NE(cell.player(), nullptr);
    cell.audio_start_thread(working, status);
    EXPECT_EQ(attempts, 2);
}

TEST(AudioPlayerCell, TheWindowsEndDropsThePlayerAndOneStillStarting) {
    AudioPlayerCell cell;
    AudioStatus status = [](std::optional<std::string>) {};
    auto make = [] {
        auto decoder = OpusDecoder::create();
        return std::make_shared<AudioPlayer>(std::move(*decoder), std::make_shared<SharedPlaybackQueue>(),
                                             std::make_shared<DeviceEvents>());
    };
    cell.audio_start_thread([&]() -> Result<std::shared_ptr<AudioPlayer>> { return make(); }, status);
    ASSERT_NE(cell.player(), nullptr);
    cell.stop();
    EXPECT_EQ(cell.player(), nullptr);
    // A start under way when the window ends keeps nothing.
    cell.audio_start_thread([&]() -> Result<std::shared_ptr<AudioPlayer>> {
        cell.stop();
        return make();
    }, status);
    EXPECT_EQ(cell.player(), nullptr);
    cell.audio_start_thread([&]() -> Result<std::shared_ptr<AudioPlayer>> { return make(); }, status);
    EXPECT_NE(cell.player(), nullptr) << "a later start makes one again";
}

}  // namespace
}  // namespace quillmarsh::viewer::audio
