// The audio send task on the virtual clock: real Opus, a queue fed as capture feeds it, a sink for packets.
#include "session/audio_send_task.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "support/recorded_log.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;

struct ContinuityCase {
    const char* name;
    std::uint64_t first_frame;  // of the second block; the first covers frames 0..479
    rt::Duration late;          // its capture instant after the expected one
    bool resync;
};

class AudioContinuityTest : public ::testing::TestWithParam<ContinuityCase> {};

TEST_P(AudioContinuityTest, ResynchronisesOnGapsAndLateBlocks) {
    const ContinuityCase& c = GetParam();
    const rt::Instant start = rt::Instant{} + 1h;
    AudioContinuity continuity;
    EXPECT_TRUE(continuity.resynchronises({.samples = std::vector<std::int16_t>(960), .started_at = start, .first_frame = 0}));
    const audio::AudioBlock second{.samples = std::vector<std::int16_t>(960), .started_at = start + 10ms + c.late,
                                   .first_frame = c.first_frame};
    EXPECT_EQ(continuity.resynchronises(second), c.resync);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioContinuityTest,
                         ::testing::Values(ContinuityCase{"OnTime", 480, 0ms, false},
                                           ContinuityCase{"FiftyMsLate", 480, 50ms, false},
                                           ContinuityCase{"HundredMsLate", 480, 100ms, false},
                                           ContinuityCase{"HundredFiftyMsLate", 480, 150ms, true},
                                           ContinuityCase{"Early", 480, -5ms, false},
                                           ContinuityCase{"GapInPositions", 960, 0ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Sink final : pc::RtpSink {
    Result<void> write_rtp(rtc::rtp::RtpPacket packet) override {
        std::lock_guard lock(mutex);
        packets.push_back(std::move(packet));
        return {};
    }
    Result<void> write_rtcp(rtc::rtp::RtcpCompound) override { return {}; }
    std::mutex mutex;
    std::vector<rtc::rtp::RtpPacket> packets;
};

struct Stream {
    Stream() {
        track->attach(sink);
    }
    AudioSendInputs inputs() {
        return AudioSendInputs{.queue = audio::AudioConsumer(queue),
                               .track = track,
                               .packetizer = packetizer,
                               .session_ending = ending};
    }
    std::shared_ptr<audio::AudioQueue> queue = std::make_shared<audio::AudioQueue>();
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<pc::LocalTrack> track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.kind = pc::MediaKind::Audio, .ssrc = 7});
    std::shared_ptr<AudioTrackPacketizer> packetizer = std::make_shared<AudioTrackPacketizer>(
        rtc::rtp::Packetizer({.payload_type = 111, .ssrc = 7, .clock_rate = 48000, .first_timestamp = 1000},
                             std::make_unique<rtc::rtp::OpusPayloader>()));
    std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>>(false);
};

// Blocks of `frames` every frames/48 ms: five, then a two-second pause, then five more.
rt::awaitable<void> capture_with_a_pause(Stream& s, std::size_t frames) {
    auto task = rt::spawn(audio_send_task(s.inputs()));
    audio::AudioProducer producer(s.queue);
    const auto period = audio::frames_duration(frames);
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 10; ++i) {
            auto waiting = rt::sleep(period);
            co_await std::move(waiting);
            producer.push(std::vector<std::int16_t>(frames * 2, 1000));
        }
        auto pause = rt::sleep(run == 0 ? 2s : 100ms);
        co_await std::move(pause);
    }
    s.ending->store(true);
    task.abort();
    auto joined = task.join();
    (void)co_await std::move(joined);
}

class AudioSendTaskTest : public ::testing::TestWithParam<std::size_t> {};

// Each 10 ms of sound is one packet stamped 480 samples after the one before; after a capture pause
// of two seconds the timestamp moves on by the pause, not by one packet.
TEST_P(AudioSendTaskTest, PacketsFollowTheCaptureClockAcrossAPause) {
    const std::size_t frames = GetParam();
    Stream s;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(capture_with_a_pause(s, frames));
    }
    const std::size_t per_run = 10 * frames / 480;
    ASSERT_EQ(s.sink->packets.size(), 2 * per_run);
    for (std::size_t i = 1; i < s.sink->packets.size(); ++i) {
        const auto& p = s.sink->packets[i];
        EXPECT_EQ(p.header.sequence_number, static_cast<std::uint16_t>(s.sink->packets[i - 1].header.sequence_number + 1));
        const std::uint32_t step = p.header.timestamp - s.sink->packets[i - 1].header.timestamp;
        if (i == per_run) {
            EXPECT_NEAR(static_cast<double>(step), 96000.0 + 480.0, 48.0) << i;
        } else {
            EXPECT_EQ(step, 480u) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, AudioSendTaskTest, ::testing::Values(480, 240),
                         [](const auto& info) { return "Frames" + std::to_string(info.param); });

rt::awaitable<void> silence_for(Stream& s, rt::Duration how_long) {
    auto task = rt::spawn(audio_send_task(s.inputs()));
    audio::AudioProducer producer(s.queue);
    auto waiting = rt::sleep(how_long);
    co_await std::move(waiting);
    task.abort();
    auto joined = task.join();
    (void)co_await std::move(joined);
}

TEST(AudioSendTaskTest, SaysSoOnceAMinuteWhenNothingIsCaptured) {
    testing::RecordedLog log(log::Level::Info);
    Stream s;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(silence_for(s, 150s));
    }
    EXPECT_EQ(log.messages(log::Level::Info),
              (std::vector<std::string>{"audio, last minute: nothing captured", "audio, last minute: nothing captured"}));
    EXPECT_TRUE(s.sink->packets.empty());
}

}  // namespace
}  // namespace quillmarsh::host::session
