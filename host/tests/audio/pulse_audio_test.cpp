#include <gtest/gtest.h>

#include <opus/opus.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audio_encoder.hpp"
#include "audio/host_mute.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/start_audio_capture.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/test_support/pulse_daemon.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::audio {
namespace {

namespace rt = quillmarsh::runtime;
using namespace std::chrono_literals;

// Plays a sine into one sink until stopped, from a thread of its own.
class TonePlayer {
public:
    TonePlayer(std::string sink, double hz, float level) {
        thread_ = std::thread([this, sink = std::move(sink), hz, level] {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 2};
            int error = 0;
            pa_simple* s = pa_simple_new(nullptr, "qm-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr, nullptr, &error);
            if (s == nullptr) return;
            std::vector<float> chunk(441 * 2);
            std::uint64_t n = 0;
            while (!stop_.load()) {
                for (std::size_t i = 0; i < 441; ++i, ++n) {
                    const auto v = static_cast<float>(level * std::sin(2 * M_PI * hz * static_cast<double>(n) / 44100.0));
                    chunk[i * 2] = v;
                    chunk[i * 2 + 1] = v;
                }
                pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), &error);
            }
            pa_simple_free(s);
        });
    }
    ~TonePlayer() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PulseAudio : public ::testing::Test {
protected:
    std::optional<test_support::PulseDaemon> daemon = test_support::PulseDaemon::start();
    std::optional<host::testing::ScopedEnv> server;
    host::testing::ScopedEnv real{"QUILLMARSH_SYNTHETIC", std::nullopt};
    log::Capture logs;

    void SetUp() override {
        ASSERT_TRUE(daemon) << "the private pulseaudio did not start";
        server.emplace("PULSE_SERVER", daemon->server());
    }
};

TEST_F(PulseAudio, RefusesAnS32Sink) {
    ASSERT_TRUE(daemon->pactl("load-module module-null-sink sink_name=qm_s32 format=s32le"));
    auto queue = std::make_shared<AudioQueue>();
    auto capture = open_loopback_capture(AudioProducer(queue), "qm_s32");
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().chain_text(), "unsupported loopback sample format i32");
}

rt::awaitable<std::vector<std::int16_t>> decode_after_encoding(AudioConsumer& queue, std::size_t packets_wanted) {
    auto encoder = AudioEncoder::create();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    std::vector<std::int16_t> decoded;
    std::size_t packets = 0;
    while (packets < packets_wanted) {
        auto block = co_await rt::timeout(2s, queue.recv());
        if (!block || !*block) break;
        std::vector<EncodedAudio> out;
        if (!encoder->encode((*block)->samples, out)) break;
        for (const auto& packet : out) {
            std::vector<std::int16_t> pcm(960 * 2);
            const int frames = opus_decode(decoder, packet.data.data(), static_cast<opus_int32>(packet.data.size()), pcm.data(), 960, 0);
            if (frames > 0 && ++packets > 20) decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + frames * 2);
        }
    }
    opus_decoder_destroy(decoder);
    co_return decoded;
}

TEST_F(PulseAudio, CapturesTheToneOnSpeakersAsOpus) {
    TonePlayer tone("qm_speakers", 1000.0, 0.5F);
    auto capture = start_audio_capture();
    ASSERT_TRUE(capture);
    rt::Runtime runtime({.worker_threads = 0});
    const std::vector<std::int16_t> left_right = runtime.block_on(decode_after_encoding(capture->queue, 120));
    ASSERT_GT(left_right.size(), 48000U);
    std::size_t crossings = 0;
    std::vector<int> magnitudes;
    for (std::size_t i = 2; i < left_right.size(); i += 2) {
        if ((left_right[i - 2] < 0) != (left_right[i] < 0)) ++crossings;
        magnitudes.push_back(std::abs(int{left_right[i]}));
    }
    const double seconds = static_cast<double>(left_right.size() / 2) / 48000.0;
    const double hz = static_cast<double>(crossings) / 2.0 / seconds;
    EXPECT_NEAR(hz, 1000.0, 10.0);
    // The tone's amplitude, past the few samples a dropout on a loaded machine makes the codec overshoot.
    auto amplitude = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() * 99 / 100);
    std::nth_element(magnitudes.begin(), amplitude, magnitudes.end());
    EXPECT_NEAR(*amplitude, 16383, 1700);
}

using quillmarsh::testing::eventually;

TEST_F(PulseAudio, FollowsTheToneToHeadphones) {
    auto capture = start_audio_capture();
    ASSERT_TRUE(capture);
    TonePlayer tone("qm_headphones", 440.0, 0.3F);
    EXPECT_TRUE(eventually([&] { return logs.contains("system audio moves to Headphones"); }));
}

// The RMS of 200 ms of what the speakers play (their sink's monitor), after 100 ms let through.
double speakers_rms() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "qm-test", PA_STREAM_RECORD, "qm_speakers.monitor", "speakers", &spec, nullptr, nullptr, &error);
    if (s == nullptr) return -1;
    std::vector<std::int16_t> samples(4800);
    pa_simple_read(s, samples.data(), samples.size() * 2, &error);
    samples.resize(9600);
    const bool read = pa_simple_read(s, samples.data(), samples.size() * 2, &error) == 0;
    pa_simple_free(s);
    if (!read) return -1;
    double energy = 0;
    for (const std::int16_t v : samples) energy += (v / 32768.0) * (v / 32768.0);
    return std::sqrt(energy / static_cast<double>(samples.size()));
}

// Whether the capture comes to hear a tone of 0.3 from now on.
bool hears_the_tone(const LoopbackCapture& capture) {
    (void)capture.take_peak();
    bool heard = false;
    return eventually([&] { return heard = heard || capture.take_peak() > 0.2F; });
}

// Muting the speakers silences what they play, never what the loopback hears; their sound back,
// the tap in front of them is gone and the capture goes on.
TEST_F(PulseAudio, MutedSpeakersPlayNothingWhileTheCaptureStillHearsThem) {
    TonePlayer tone("qm_speakers", 440.0, 0.3F);
    auto queue = std::make_shared<AudioQueue>();
    auto capture = open_loopback_capture(AudioProducer(queue), "qm_speakers");
    ASSERT_TRUE(capture) << capture.error().chain_text();
    const auto capture_hears = [&] { return hears_the_tone(*capture); };
    EXPECT_GT(speakers_rms(), 0.1);
    EXPECT_TRUE(capture_hears());

    ASSERT_EQ(set_output_mute("qm_speakers", OutputMuteAction::Mute), OutputMuteResult::WasOn);
    EXPECT_LT(speakers_rms(), 1e-4);
    EXPECT_TRUE(capture_hears());
    EXPECT_TRUE(daemon->pactl("get-sink-mute qm_speakers.quillmarsh_tap"));
    std::vector<std::string> outputs;
    for (const auto& e : platform::audio_endpoints::audio_system().endpoints()) outputs.push_back(e.id);
    EXPECT_EQ(outputs, (std::vector<std::string>{"qm_speakers", "qm_headphones"}));

    ASSERT_EQ(set_output_mute("qm_speakers", OutputMuteAction::Unmute), OutputMuteResult::WasMuted);
    EXPECT_GT(speakers_rms(), 0.1);
    EXPECT_TRUE(capture_hears());
    EXPECT_FALSE(daemon->pactl("get-sink-mute qm_speakers.quillmarsh_tap"));
}

// A stream that starts while the speakers are muted plays through their tap too.
TEST_F(PulseAudio, AStreamStartedWhileMutedReachesTheCaptureOnly) {
    auto queue = std::make_shared<AudioQueue>();
    auto capture = open_loopback_capture(AudioProducer(queue), "qm_speakers");
    ASSERT_TRUE(capture) << capture.error().chain_text();
    ASSERT_EQ(set_output_mute("qm_speakers", OutputMuteAction::Mute), OutputMuteResult::WasOn);
    TonePlayer tone("qm_speakers", 440.0, 0.3F);
    EXPECT_TRUE(hears_the_tone(*capture));
    EXPECT_LT(speakers_rms(), 1e-4);
    EXPECT_EQ(set_output_mute("qm_speakers", OutputMuteAction::Unmute), OutputMuteResult::WasMuted);
}

// Speakers the user mutes, before the capture or while it runs: the capture still hears what they
// would play while they play nothing, also after the user turns them on and off again meanwhile; the
// capture ended, the tap in front of them is gone and they stay muted, their stream back on them.
struct UserMute {
    const char* name;
    bool before_the_capture;
};

void PrintTo(const UserMute& c, std::ostream* out) { *out << c.name; }

class PulseAudioUserMute : public PulseAudio, public ::testing::WithParamInterface<UserMute> {};

TEST_P(PulseAudioUserMute, TheCaptureHearsSpeakersTheUserMutedWhichStayMuted) {
    TonePlayer tone("qm_speakers", 440.0, 0.3F);
    if (GetParam().before_the_capture) ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 1"));
    auto queue = std::make_shared<AudioQueue>();
    auto capture = open_loopback_capture(AudioProducer(queue), "qm_speakers");
    ASSERT_TRUE(capture) << capture.error().chain_text();
    if (!GetParam().before_the_capture) ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 1"));
    EXPECT_TRUE(hears_the_tone(*capture));
    EXPECT_LT(speakers_rms(), 1e-4);
    EXPECT_EQ(set_output_mute("qm_speakers", OutputMuteAction::Mute), OutputMuteResult::WasMuted);

    ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 0"));
    EXPECT_GT(speakers_rms(), 0.1);
    EXPECT_TRUE(hears_the_tone(*capture));
    ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 1"));
    EXPECT_LT(speakers_rms(), 1e-4);
    EXPECT_TRUE(hears_the_tone(*capture));

    capture->stream.reset();
    EXPECT_FALSE(daemon->pactl("get-sink-mute qm_speakers.quillmarsh_tap")) << "the tap is gone";
    EXPECT_EQ(daemon->sink_muted("qm_speakers"), true);
    ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 0"));
    EXPECT_GT(speakers_rms(), 0.1) << "the tone plays on the speakers";
}

INSTANTIATE_TEST_SUITE_P(Moments, PulseAudioUserMute,
                         ::testing::Values(UserMute{"BeforeTheCapture", true}, UserMute{"DuringTheCapture", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseAudio, RestartsWhenSpeakersReturn) {
    auto capture = start_audio_capture();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(daemon->pactl("unload-module module-null-sink"));
    EXPECT_TRUE(eventually([&] { return logs.contains("system audio could not restart: no output device for loopback; trying again every second"); }));
    ASSERT_TRUE(daemon->pactl("load-module module-null-sink sink_name=qm_speakers format=float32le rate=44100 channels=2 "
                              "sink_properties=device.description=Speakers"));
    EXPECT_TRUE(eventually([&] { return logs.contains("system audio restarted on Speakers"); }));
}

}  // namespace
}  // namespace quillmarsh::host::audio
