// The session window's input and sound end to end: quillmarsh-client on a private Xvfb, connected to
// quillmarsh-host run on its synthetic picture with a 440 Hz tone, injecting into an Xvfb of its own.
// What XTest does in the viewer's window reaches the host's display at the mapped pixels, a right-button
// drag pins the pointer and sends the device's own motion until the release, and the viewer plays the
// host's tone into a private PulseAudio server. The client's settings for that computer say mouseMode
// "absolute". Second cases stream a tone the host's own PulseAudio server plays, with the viewer's
// default settings, on speakers the user had on or muted. Everything lives in a private network
// namespace, since neither program gathers loopback candidates.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <memory>
#include <optional>
#include <span>
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/test_support/pulse_daemon.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "session_window_client.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::XRecordedEvent;
using Kind = XRecordedEvent::Kind;

using test_support::file_text;

// The power of one frequency in Hann-windowed samples (Goertzel).
double goertzel_power(std::span<const double> samples, double frequency, double rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(samples.size()));
        const double s0 = samples[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The tone in 100 ms blocks: a block sounds when it is loud enough; the tone is judged against the
// 300 and 600 Hz bins only in blocks that sound throughout, since a loaded test machine lets the
// output run dry now and then and the edges of those gaps would smear every bin of their block.
struct ToneCheck {
    std::size_t blocks = 0, sounding = 0, unbroken = 0;
    std::size_t longest_run = 0;  // sounding blocks in a row
    double below = 0, above = 0;  // the median of the tone's power over that bin's, in the unbroken blocks
};

// Sound for a second in a row and two in all, half a second of it without a gap: what is judged.
constexpr std::size_t kToneRun = 10;
constexpr std::size_t kToneBlocks = 20;
constexpr std::size_t kUnbrokenBlocks = 5;

bool loud_enough(std::span<const double> block) {
    double energy = 0;
    for (double x : block) energy += x * x;
    return std::sqrt(energy / static_cast<double>(block.size())) >= 0.01;
}

// No dry stretch of a millisecond (the tone itself is that close to zero for a sample at a time
// around its crossings).
bool without_gap(std::span<const double> block) {
    std::size_t quiet = 0;
    for (double x : block) {
        quiet = std::abs(x) < 1e-4 ? quiet + 1 : 0;
        if (quiet >= 48) return false;
    }
    return true;
}

// Counts the whole blocks, those that sound, their longest run and the unbroken ones, handing each
// unbroken block to `on_unbroken`.
template <typename OnUnbroken>
ToneCheck walk_blocks(const std::vector<double>& samples, OnUnbroken on_unbroken) {
    constexpr std::size_t kBlock = 4800;
    ToneCheck out;
    std::size_t run = 0;
    for (std::size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        const std::span<const double> block(samples.data() + at, kBlock);
        ++out.blocks;
        if (!loud_enough(block)) {
            run = 0;
            continue;
        }
        ++out.sounding;
        out.longest_run = std::max(out.longest_run, ++run);
        if (!without_gap(block)) continue;
        ++out.unbroken;
        on_unbroken(block);
    }
    return out;
}

bool enough_sound(const ToneCheck& tone) {
    return tone.longest_run >= kToneRun && tone.sounding >= kToneBlocks && tone.unbroken >= kUnbrokenBlocks;
}

// Only the counts: cheap enough to ask again and again while recording, so the test's own work does
// not take the machine from the programs whose sound it waits for.
ToneCheck count_sound(const std::vector<double>& samples) {
    return walk_blocks(samples, [](std::span<const double>) {});
}

ToneCheck check_tone(const std::vector<double>& samples) {
    std::vector<double> below, above;
    ToneCheck out = walk_blocks(samples, [&](std::span<const double> block) {
        const double tone = goertzel_power(block, 440, 48000);
        below.push_back(tone / std::max(goertzel_power(block, 300, 48000), 1e-12));
        above.push_back(tone / std::max(goertzel_power(block, 600, 48000), 1e-12));
    });
    const auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    out.below = median(below);
    out.above = median(above);
    return out;
}

// The next recorded event of that kind which `matches`, skipping others; none when none comes.
std::optional<XRecordedEvent> next_matching(test_support::XInputRecorder& recorder, Kind kind,
                                            const std::function<bool(const XRecordedEvent&)>& matches) {
    for (int i = 0; i < 50; ++i) {
        auto seen = recorder.next(kind);
        if (!seen) return std::nullopt;
        if (matches(*seen)) return seen;
    }
    return std::nullopt;
}

class ViewerInputAndSound : public test_support::HeadlessViewerTest {
protected:
    void SetUp() override {
        HeadlessViewerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto x = test_support::Xvfb::start(1920, 1080)) host_display = std::make_unique<test_support::Xvfb>(std::move(*x));
        if (auto x = test_support::Xvfb::start(1280, 800)) viewer_display = std::make_unique<test_support::Xvfb>(std::move(*x));
        if (auto p = test_support::PulseDaemon::start()) pulse = std::make_unique<test_support::PulseDaemon>(std::move(*p));
        if (!host_display || !viewer_display) GTEST_SKIP() << "Xvfb did not start";
        if (!pulse) GTEST_SKIP() << "pulseaudio did not start";
        ::setenv("QUILLMARSH_DISABLE_HEVC", "1", 1);
        environment["DISPLAY"] = host_display->display();
        environment["QUILLMARSH_TEST_TONE"] = "1";
    }

    // The client's settings for the paired computer: an absolute pointer.
    void write_client_settings() {
        std::filesystem::create_directories(client_folder());
        const std::string text = fmt::format(R"({{"viewers": {{"{}": {{"mouseMode": "absolute"}}}}}})", device->id);
        ASSERT_TRUE(write_private_file(client_folder() / "client.json", text));
    }

    // What the viewer's default sink plays, mono at 48 kHz, from when parec starts until the tone has
    // sounded for the stretch it is judged on (or the event deadline has passed).
    std::vector<double> record_sink() {
        const auto raw = folder.path() / "monitor.raw";
        test_support::ChildProcess parec("/usr/bin/parec",
                                         {"-d", "qm_speakers.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                          raw.string()},
                                         {"PULSE_SERVER=" + pulse->server()});
        std::vector<double> samples;
        (void)test_support::eventually(
            [&] {
                samples = monitor_samples(raw);
                return enough_sound(count_sound(samples));
            },
            quillmarsh::testing::kEventDeadline, 200ms);
        parec.kill();
        return samples;
    }

    static std::vector<double> monitor_samples(const std::filesystem::path& raw) {
        const std::string bytes = file_text(raw);
        std::vector<double> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::int16_t value = 0;
            std::memcpy(&value, bytes.data() + 2 * i, 2);
            samples[i] = value / 32768.0;
        }
        return samples;
    }

    std::unique_ptr<test_support::Xvfb> host_display;
    std::unique_ptr<test_support::Xvfb> viewer_display;
    std::unique_ptr<test_support::PulseDaemon> pulse;
};

TEST_F(ViewerInputAndSound, WhatTheWindowIsGivenReachesTheHostsDisplayAndTheHostsToneSounds) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    auto recorder = test_support::XInputRecorder::open(host_display->display());
    ASSERT_TRUE(recorder);
    write_client_settings();
    ASSERT_FALSE(HasFatalFailure());

    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    test_support::SessionWindowClient client(viewer_display->display(), link,
                                             {"PULSE_SERVER=" + pulse->server(), "QUILLMARSH_FORCE_FALLBACK_RENDERER=1"});
    const unsigned long window = client.wait_for_window([&](unsigned long) {
        const std::string log = client_log();
        return log.find("first frame on screen") != std::string::npos && log.find("input transport ready") != std::string::npos;
    });
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();
    EXPECT_NE(client_log().find(", mouse absolute"), std::string::npos) << client_log();

    auto driver = test_support::XTestDriver::open(viewer_display->display());
    ASSERT_TRUE(driver);
    driver->focus(window);
    const auto [left, top] = driver->origin(window);
    // The 1920 × 1080 picture fills the 1280 × 720 window: a quarter down the middle is (960, 270) there.
    driver->move_to(left + 640, top + 180);
    const auto at_point = [](const XRecordedEvent& e) { return e.x == 960 && e.y == 270; };
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at_point)) << client_log() << host_log();

    driver->button(1, true);
    driver->button(1, false);
    auto clicked = next_matching(*recorder, Kind::Button, [](const XRecordedEvent&) { return true; });
    ASSERT_TRUE(clicked) << client_log();
    EXPECT_EQ(clicked->button, 1u);
    EXPECT_TRUE(at_point(*clicked)) << clicked->x << "," << clicked->y;

    driver->key("a", true);
    driver->key("a", false);
    auto typed = recorder->next(Kind::Key);
    ASSERT_TRUE(typed) << client_log();
    EXPECT_EQ(typed->text, "a");

    driver->button(5, true);
    driver->button(5, false);
    auto wheel = recorder->next(Kind::Button);
    ASSERT_TRUE(wheel) << client_log();
    EXPECT_EQ(wheel->button, 5u);

    // A right-button drag goes relative: the window pins the pointer, the device's motion moves the
    // host's pointer from where the press put it, and the release (seen by the pin) ends it.
    driver->button(3, true);
    EXPECT_TRUE(test_support::eventually([&] { return client_log().find("pointer mode changed relative=true") != std::string::npos; }))
        << client_log();
    driver->move_by(40, 30);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, [](const XRecordedEvent& e) { return e.x > 960 && e.y > 270; }))
        << client_log();
    driver->button(3, false);
    EXPECT_TRUE(test_support::eventually([&] { return client_log().find("pointer mode changed relative=false") != std::string::npos; }))
        << client_log();
    driver->move_to(left + 320, top + 360);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, [](const XRecordedEvent& e) { return e.x == 480 && e.y == 540; }))
        << "absolute again\n" << client_log();

    // The tone, 20 dB above its neighbours where it sounds without a gap, sounding for a second in a
    // row and two in all of what the monitor gives; how often a loaded machine lets it run dry in
    // between is the bench's to measure.
    const std::vector<double> samples = record_sink();
    const ToneCheck tone = check_tone(samples);
    EXPECT_GE(tone.longest_run, kToneRun) << tone.sounding << " of " << tone.blocks << " blocks sounded\n" << client_log();
    EXPECT_GE(tone.sounding, kToneBlocks) << "of " << tone.blocks << " blocks\n" << client_log();
    EXPECT_GE(tone.unbroken, kUnbrokenBlocks) << "of " << tone.sounding << " sounding blocks\n" << client_log();
    EXPECT_GT(tone.below, 100) << "440 Hz over 300 Hz";
    EXPECT_GT(tone.above, 100) << "440 Hz over 600 Hz";

    client.kill();
    stop_host();
}

// How the user left the host's speakers before the session.
struct HostSpeakers {
    const char* name;
    bool muted;
};

void PrintTo(const HostSpeakers& c, std::ostream* out) { *out << c.name; }

// The host's own sound on a PulseAudio server of its own, with the viewer's default settings, whose
// muteHost asks the host to mute its speakers while connected: a 440 Hz tone plays on the host's
// speakers, the viewer plays it, and the host's speakers (their sink's monitor) are silent while the
// session lasts and afterwards as the user had them (sounding again, or still muted), with nothing of
// the host's left in the server.
class HostSoundWithTheDefaultMute : public ViewerInputAndSound, public ::testing::WithParamInterface<HostSpeakers> {
protected:
    void SetUp() override {
        ViewerInputAndSound::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto p = test_support::PulseDaemon::start()) host_pulse = std::make_unique<test_support::PulseDaemon>(std::move(*p));
        if (!host_pulse) GTEST_SKIP() << "pulseaudio did not start";
        environment["QUILLMARSH_SYNTHETIC"] = std::nullopt;  // the loopback of the host's speakers
        environment["QUILLMARSH_TEST_TONE"] = std::nullopt;
        environment["PULSE_SERVER"] = host_pulse->server();
    }

    // Four minutes of the tone at 0.3 of full scale playing on the host's speakers: longer than the test.
    std::unique_ptr<test_support::ChildProcess> play_tone_on_host() {
        const auto raw = folder.path() / "tone.raw";
        std::string bytes(4 * 60 * 48000 * 2, '\0');
        for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
            const auto v = static_cast<std::int16_t>(0.3 * 32767 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
            std::memcpy(bytes.data() + 2 * i, &v, 2);
        }
        EXPECT_TRUE(write_private_file(raw, bytes));
        return std::make_unique<test_support::ChildProcess>(
            "/usr/bin/pacat",
            std::vector<std::string>{"-d", "qm_speakers", "--raw", "--format=s16le", "--rate=48000", "--channels=1", raw.string()},
            std::vector<std::string>{"PULSE_SERVER=" + host_pulse->server()});
    }

    // The RMS of what the host's speakers play over a second, after half a second let through.
    double host_speakers_rms() {
        const auto raw = folder.path() / "host-speakers.raw";
        std::filesystem::remove(raw);
        test_support::ChildProcess parec("/usr/bin/parec",
                                         {"-d", "qm_speakers.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                          raw.string()},
                                         {"PULSE_SERVER=" + host_pulse->server()});
        std::vector<double> samples;
        (void)test_support::eventually([&] {
            samples = monitor_samples(raw);
            return samples.size() >= 72000;
        });
        parec.kill();
        if (samples.size() < 72000) return -1;
        double energy = 0;
        for (std::size_t i = 24000; i < 72000; ++i) energy += samples[i] * samples[i];
        return std::sqrt(energy / 48000);
    }

    std::unique_ptr<test_support::PulseDaemon> host_pulse;
};

TEST_P(HostSoundWithTheDefaultMute, TheViewerHearsTheHostsToneWhileTheHostsSpeakersAreMuted) {
    const bool muted_before = GetParam().muted;
    if (muted_before) ASSERT_TRUE(host_pulse->pactl("set-sink-mute qm_speakers 1"));
    const auto tone_player = play_tone_on_host();
    if (muted_before) {
        EXPECT_LT(host_speakers_rms(), 1e-3) << "the tone plays on the host's muted speakers";
    } else {
        EXPECT_GT(host_speakers_rms(), 0.1) << "the tone plays on the host's speakers";
    }
    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;

    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    test_support::SessionWindowClient client(viewer_display->display(), link,
                                             {"PULSE_SERVER=" + pulse->server(), "QUILLMARSH_FORCE_FALLBACK_RENDERER=1"});
    ASSERT_NE(client.wait_for_window([&](unsigned long) { return client_log().find("first frame on screen") != std::string::npos; }), 0u)
        << client.output() << client_log() << host_log();
    ASSERT_TRUE(test_support::eventually(
        [&] { return host_log().find("the computer's own sound is off while the viewer is connected") != std::string::npos; }))
        << host_log();

    const ToneCheck tone = check_tone(record_sink());
    EXPECT_GE(tone.longest_run, kToneRun) << tone.sounding << " of " << tone.blocks << " blocks sounded\n" << host_log();
    EXPECT_GE(tone.sounding, kToneBlocks) << "of " << tone.blocks << " blocks\n" << host_log();
    EXPECT_GT(tone.below, 100) << "440 Hz over 300 Hz";
    EXPECT_GT(tone.above, 100) << "440 Hz over 600 Hz";
    EXPECT_LT(host_speakers_rms(), 1e-3) << "the host's speakers are muted while the session lasts";

    client.kill();
    stop_host();
    if (muted_before) {
        EXPECT_EQ(host_log().find("the computer's own sound is back"), std::string::npos) << host_log();
        EXPECT_EQ(host_pulse->sink_muted("qm_speakers"), true) << "the host's speakers stay muted as the user had them";
        EXPECT_LT(host_speakers_rms(), 1e-3);
    } else {
        EXPECT_NE(host_log().find("the computer's own sound is back"), std::string::npos) << host_log();
        EXPECT_GT(host_speakers_rms(), 0.1) << "the host's speakers sound again";
    }
    EXPECT_FALSE(host_pulse->pactl("get-sink-mute qm_speakers.quillmarsh_tap")) << "the tap is gone";
}

INSTANTIATE_TEST_SUITE_P(Speakers, HostSoundWithTheDefaultMute,
                         ::testing::Values(HostSpeakers{"On", false}, HostSpeakers{"MutedByTheUserBefore", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
