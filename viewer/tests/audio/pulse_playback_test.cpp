#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/audio_start.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/test_support/pulse_daemon.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::viewer::audio {
namespace {

using namespace std::chrono_literals;

std::vector<std::vector<std::uint8_t>> tone_packets(int count) {
    int error = 0;
    ::OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<float> pcm(960);
    for (int p = 0, t = 0; p < count; ++p) {
        for (int i = 0; i < 480; ++i, ++t) pcm[i * 2u] = pcm[i * 2u + 1] = 0.3f * std::sin(2 * M_PI * 440 * t / 48000.0);
        std::vector<std::uint8_t> packet(1500);
        packet.resize(std::max(0, opus_encode_float(encoder, pcm.data(), 480, packet.data(), 1500)));
        packets.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

using quillmarsh::testing::eventually;

TEST(PulsePlayback, PlaysOnTheDefaultSinkAndFollowsItsChange) {
    auto daemon = test_support::PulseDaemon::start();
    ASSERT_TRUE(daemon) << "the private pulseaudio did not start";
    ::setenv("PULSE_SERVER", daemon->server().c_str(), 1);
    // Two 48 kHz sinks: this server's null sinks stall on streams they must resample.
    ASSERT_TRUE(daemon->pactl("set-default-sink qm_headphones"));
    ASSERT_TRUE(daemon->pactl("load-module module-null-sink sink_name=qm_desk format=float32le rate=48000 channels=2"));
    log::Capture capture;
    std::mutex status_lock;
    std::vector<std::optional<std::string>> statuses;
    auto player = start_audio_output_thread(nullptr, [&](std::optional<std::string> s) {
        std::lock_guard guard(status_lock);
        statuses.push_back(std::move(s));
    });
    ASSERT_TRUE(player) << player.error().chain_text();
    ASSERT_TRUE(eventually([&] { return capture.contains("audio output 48000 Hz, 2 channels"); }));

    const auto packets = tone_packets(40);
    for (const auto& packet : packets) (*player)->on_packet(packet, 0);
    auto queued = [&] {
        std::lock_guard guard((*player)->queue()->lock);
        return (*player)->queue()->queue.samples.size();
    };
    // This server's null sinks pull from short-buffer streams only now and then, so how fast the
    // queue drains is not asserted here; the trim holds it at 80 ms at most.
    EXPECT_LE(queued(), 7680u);

    ASSERT_TRUE(daemon->pactl("set-default-sink qm_desk"));
    EXPECT_TRUE(eventually([&] { return capture.contains("audio output now on the default device: 48000 Hz, 2 channels"); }));
    {
        std::lock_guard guard((*player)->queue()->lock);
        EXPECT_EQ((*player)->queue()->queue.generation, 2u);
    }
    {
        std::lock_guard guard(status_lock);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), std::nullopt);
    }
    player->reset();
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace quillmarsh::viewer::audio
