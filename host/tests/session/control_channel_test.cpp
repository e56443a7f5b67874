// The control task in virtual time: one viewer request after another on a test channel.

#include <gtest/gtest.h>

#include <cmath>

#include "ports/audio.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/control_channel.hpp"
#include "support/scoped_env.hpp"
#include "support/simulated_displays.hpp"
#include "support/test_data_channel.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using testing::SimulatedDisplays;
using testing::TestDataChannel;

struct Harness {
    TestDataChannel control{"control"};
    SimulatedDisplays displays;
    rt::Receiver<ports::InputRequest> requests;
    rt::Receiver<std::string> ended;
    ControlChannelInputs inputs;

    Harness() {
        auto [tx, rx] = rt::bounded<ports::InputRequest>(64);
        auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
        auto [end_tx, end_rx] = rt::bounded<std::string>(4);
        requests = std::move(rx);
        ended = std::move(end_rx);
        inputs.channel = control.channel();
        inputs.session_id = "s1";
        inputs.session_end = end_tx;
        inputs.caps.max_fps = 60;
        inputs.caps.max_height = 1440;
        inputs.limits.max_fps = 120;
        inputs.limits.max_height = 2160;
        inputs.limits.max_bitrate_kbps = 20000;
        inputs.session_display = std::make_shared<display::SessionDisplay>();
        inputs.input = std::make_shared<input::InputService>(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
        inputs.displays = &displays;
        inputs.secure_desktop = [] { return false; };
        inputs.controls->target_fps = 60;
        inputs.controls->target_height = 1080;
    }

    StreamControls& controls() { return *inputs.controls; }
    std::size_t commands() {
        std::size_t n = 0;
        while (auto r = requests.try_recv()) n += std::holds_alternative<ports::InputCommand>(*r);
        return n;
    }

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(story(*this));
    }
};

rt::awaitable<void> settle() { co_await rt::sleep(1ms); }

// Takes a pending wake of `notify`, if there is one.
rt::awaitable<bool> woken(const rt::Notify& notify) {
    auto waited = co_await rt::timeout(1ms, notify.notified());
    co_return waited.has_value();
}

rt::awaitable<rt::JoinHandle<void>> started(Harness& h) {
    auto task = rt::spawn(control_channel_task(h.inputs));
    co_await settle();
    (void)co_await woken(h.controls().reconfigure);
    co_return task;
}

TEST(ControlChannel, OpensWithTheOfferAndTheDisplaysThenAnswersPingsInOrder) {
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        h.control.push(R"({"type":"ping","sentAt":12.5} x)");  // trailing text: dropped
        h.control.push("{\"type\":\"ping\",\"sentAt\":12.5}\n");
        h.control.push(R"({"type":"ping","sentAt":13})");
        co_await settle();
        task.abort();
    });
    const auto sent = h.control.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(h.control.sent_types(), (std::vector<std::string>{"stream-config", "monitors", "pong", "pong"}));
    EXPECT_EQ(sent[2], R"({"type":"pong","sentAt":12.5})");
    EXPECT_EQ(sent[3], R"({"type":"pong","sentAt":13.0})");
}

struct QualityCase {
    const char* name;
    const char* message;
    std::uint32_t fps, kbps, height;
    bool reconfigure;
    std::size_t size_lines;
};

class ControlQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(ControlQuality, MovesTheTargetsWithinTheLimits) {
    const QualityCase& c = GetParam();
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.controls().stream_size = StreamSize{.fps = 60, .height = 1080, .source_width = 1920, .source_height = 1080};
    bool reconfigured = false, quality = false;
    h.run([&](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        h.control.push(c.message);
        co_await settle();
        reconfigured = co_await woken(h.controls().reconfigure);
        quality = co_await woken(h.controls().quality_changed);
        task.abort();
    });
    EXPECT_EQ(h.controls().target_fps.load(), c.fps);
    EXPECT_EQ(h.controls().target_kbps.load(), c.kbps);
    EXPECT_EQ(h.controls().target_height.load(), c.height);
    EXPECT_EQ(reconfigured, c.reconfigure);
    EXPECT_TRUE(quality);
    EXPECT_EQ(capture.count("viewer changes the stream size"), c.size_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlQuality,
    ::testing::Values(
        QualityCase{"FloorsAndNoHeight", R"({"type":"quality","maxHeight":null,"maxFps":0,"maxBitrateKbps":100})", 1, 500, 1080, false, 0},
        QualityCase{"HeightFloor", R"({"type":"quality","maxHeight":100,"maxFps":60,"maxBitrateKbps":5000})", 60, 5000, 360, true, 1},
        QualityCase{"SameSizeNoRebuild", R"({"type":"quality","maxHeight":1080,"maxFps":60,"maxBitrateKbps":5000})", 60, 5000, 1080, false, 0},
        QualityCase{"CapsOfBothSides", R"({"type":"quality","maxHeight":4000,"maxFps":240,"maxBitrateKbps":90000})", 60, 20000, 1440, false, 1},
        QualityCase{"LowerRateKeepsTheStream", R"({"type":"quality","maxHeight":null,"maxFps":30,"maxBitrateKbps":900})", 30, 900, 1080, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlChannel, ARepeatedQualityChangesNothingMore) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.controls().stream_size = StreamSize{.fps = 60, .height = 1080, .source_width = 1920, .source_height = 1080};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        const char* quality = R"({"type":"quality","maxHeight":100,"maxFps":60,"maxBitrateKbps":5000})";
        h.control.push(quality);
        co_await settle();
        EXPECT_TRUE(co_await woken(h.controls().reconfigure));
        h.control.push(quality);
        co_await settle();
        EXPECT_FALSE(co_await woken(h.controls().reconfigure));
        EXPECT_TRUE(co_await woken(h.controls().quality_changed));
        task.abort();
    });
    EXPECT_EQ(capture.count("viewer changes the stream size"), 1u);
}

TEST(ControlChannel, CodecTextsAndRepairShares) {
    Harness h;
    struct Step {
        const char* message;
        bool prefer_h264;
    };
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        for (const Step& s : {Step{R"({"type":"video-codec","codec":"H264"})", true}, Step{R"({"type":"video-codec","codec":"h264"})", true},
                              Step{R"({"type":"video-codec","codec":"H.264"})", false}}) {
            h.control.push(s.message);
            co_await settle();
            EXPECT_EQ(h.controls().prefer_h264.load(), s.prefer_h264) << s.message;
        }
        auto& video = *h.inputs.video_channel;
        video.channel_fec_percent = 33;
        h.control.push(R"({"type":"video-feedback","shardLoss":0.05,"framesLost":0})");  // on RTP: nothing
        co_await settle();
        EXPECT_EQ(video.channel_fec_percent.load(), 33);
        video.video_on_channel = true;
        h.control.push(R"({"type":"video-feedback","shardLoss":NaN,"framesLost":0})");  // not JSON: dropped
        h.control.push(R"({"type":"video-feedback","shardLoss":0.05,"framesLost":0})");
        co_await settle();
        EXPECT_EQ(video.channel_fec_percent.load(), 40);
        task.abort();
    });
}

TEST(ControlChannel, DatachannelTransportNeedsTheVideoChannel) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        h.control.push(R"({"type":"video-transport","transport":"datachannel"})");
        co_await settle();
        EXPECT_FALSE(h.inputs.video_channel->video_on_channel.load());
        TestDataChannel video("video-v1");
        h.inputs.video_channel->video_channel = video.channel();
        h.controls().keyframe_requested->store(false);
        h.control.push(R"({"type":"video-transport","transport":"datachannel"})");
        co_await settle();
        EXPECT_TRUE(h.inputs.video_channel->video_on_channel.load());
        EXPECT_TRUE(h.controls().keyframe_requested->load());
        task.abort();
    });
    EXPECT_EQ(capture.count("video transport"), 1u);
}

struct MonitorCase {
    const char* name;
    std::size_t displays;
    std::uint32_t choice;
};

class ControlMonitor : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(ControlMonitor, AllDisplaysNeedMoreThanOne) {
    Harness h;
    std::vector<ports::MonitorInfo> list;
    for (std::uint32_t i = 0; i < GetParam().displays; ++i) list.push_back(testing::simulated_display(i, 1920 * i, i == 0));
    h.displays.set_displays(list);
    h.displays.fail_rematch = true;
    log::Capture capture{log::Filter(log::Level::Warn)};
    bool reconfigured = false;
    h.run([&](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        (void)h.commands();
        h.control.push(R"({"type":"monitor","index":1,"all":true})");
        co_await settle();
        reconfigured = co_await woken(h.controls().reconfigure);
        task.abort();
    });
    EXPECT_EQ(h.controls().monitor_choice.load(), GetParam().choice);
    EXPECT_TRUE(reconfigured);
    EXPECT_EQ(h.commands(), 1u);
    EXPECT_EQ(capture.count("display for monitor 1: display vanished: gone"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlMonitor,
                         ::testing::Values(MonitorCase{"OneDisplay", 1, 1}, MonitorCase{"TwoDisplays", 2, kAllDisplays}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ControlChannel, DisplayLayoutReleasesReconfiguresListsThenAnswers) {
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        (void)h.commands();
        h.control.push(R"({"type":"display-layout","requestId":7,"mode":"match","width":2560,"height":1600})");
        co_await settle();
        EXPECT_EQ(h.commands(), 1u);
        EXPECT_TRUE(co_await woken(h.controls().reconfigure));
        h.displays.fail_match = true;
        h.control.push(R"({"type":"display-layout","requestId":8,"mode":"match","width":800,"height":600})");
        co_await settle();
        EXPECT_EQ(h.commands(), 0u);
        task.abort();
    });
    const auto sent = h.control.sent();
    EXPECT_EQ(h.control.sent_types(), (std::vector<std::string>{"stream-config", "monitors", "monitors", "display-layout-result",
                                                                 "display-layout-result"}));
    EXPECT_EQ(sent[3], R"({"type":"display-layout-result","requestId":7,"width":2560,"height":1440,"error":null})");
    EXPECT_EQ(sent[4], R"({"type":"display-layout-result","requestId":8,"width":null,"height":null,"error":"could not set the display mode: the mode was refused"})");
}

TEST(ControlChannel, SyntheticHostRefusesLayoutMatching) {
    testing::ScopedEnv synthetic("QUILLMARSH_SYNTHETIC", "1");
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        h.control.push(R"({"type":"display-layout","requestId":3,"mode":"match","width":1280,"height":720})");
        co_await settle();
        task.abort();
    });
    const auto sent = h.control.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], R"({"type":"display-layout-result","requestId":3,"width":null,"height":null,"error":"Desktop layout matching is not available on this host yet"})");
    EXPECT_TRUE(h.displays.operations().empty());
}

TEST(ControlChannel, AwayTimerRestartsCancelsAndDiesWithTheChannel) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        const auto start = rt::now();
        h.control.push(R"({"type":"viewer-away","away":true})");
        co_await rt::sleep(40s);
        h.control.push(R"({"type":"viewer-away","away":true})");
        auto id = co_await h.ended.recv();
        EXPECT_EQ(id, std::optional<std::string>("s1"));
        EXPECT_EQ(rt::now() - start, 100s);
        // Back after 59 s: nothing ends.
        h.control.push(R"({"type":"viewer-away","away":true})");
        co_await rt::sleep(59s);
        h.control.push(R"({"type":"viewer-away","away":false})");
        h.control.push(R"({"type":"viewer-away","away":false})");  // no timer: no line
        co_await rt::sleep(5s);
        // A close aborts a running timer.
        h.control.push(R"({"type":"viewer-away","away":true})");
        co_await settle();
        h.control.close();
        (void)co_await task.join();
        co_await rt::sleep(2min);
        EXPECT_FALSE(h.ended.try_recv());
    });
    EXPECT_EQ(capture.count("the viewer stayed in the background for a minute: ending the session"), 1u);
    EXPECT_EQ(capture.count("the viewer is back"), 1u);
}

TEST(ControlChannel, CloseRestoresReleasesAndWakesTheStream) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Warn)};
    h.displays.fail_restore = true;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        (void)h.commands();
        h.control.close();
        (void)co_await task.join();
        EXPECT_EQ(h.commands(), 1u);
        EXPECT_TRUE(co_await woken(h.controls().reconfigure));
    });
    EXPECT_EQ(h.displays.operations(), std::vector<std::string>{"restore"});
    EXPECT_EQ(capture.count("display restore after control channel closure: the desktop is busy"), 1u);
}

TEST(ControlChannel, ACancelledTaskRunsNoClosingSteps) {
    Harness h;
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        (void)h.commands();
        task.abort();
        co_await settle();
        EXPECT_EQ(h.commands(), 0u);
    });
    EXPECT_TRUE(h.displays.operations().empty());
}

TEST(ControlChannel, ViewerTextsAreBoundedAndEscapedInTheLog) {
    Harness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](Harness& h) -> rt::awaitable<void> {
        auto task = co_await started(h);
        h.control.push(R"({"type":"viewer-stats","seconds":10,"fps":59.94,"framesDropped":1,"freezes":0,"freezeMs":0,"lossPct":0.5,"rttMs":12.4,"decoder":"hw\nINFO forged"})");
        h.control.push(R"({"type":"host-mute","on":true})");
        co_await settle();
        EXPECT_TRUE(ports::host_mute_requested().exchange(false));
        task.abort();
    });
    EXPECT_EQ(capture.count("viewer, last 10 s: 59.9 fps decoded, 1 dropped, 0 freezes (0 ms), 0.5% packets lost, jitter buffer ? ms, "
                            "rtt 12 ms, audio concealed ?%, decoder hw\\nINFO forged"),
              1u);
}

}  // namespace
}  // namespace quillmarsh::host::session
