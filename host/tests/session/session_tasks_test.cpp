// The session's small tasks in virtual time: cursor and pointer reports, the sign-in screen
// watcher, the video channel watch, the display retry and the payload-type lookup.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/cursor_reporters.hpp"
#include "session/monitor_list.hpp"
#include "session/session_support.hpp"
#include "session/viewer_presence.hpp"
#include "support/simulated_displays.hpp"
#include "support/test_data_channel.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;
using testing::SimulatedDisplays;
using testing::TestDataChannel;

template <class F>
void in_virtual_time(F story) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(story());
}

rt::awaitable<bool> woken(const rt::Notify& notify) {
    auto waited = co_await rt::timeout(1ms, notify.notified());
    co_return waited.has_value();
}

// A failed send on the open channel is tried again on a later tick; the closed channel ends the task.
TEST(CursorShapeTask, HiddenShownAgainAFailedSendRetriedAndTheChannelClosed) {
    SimulatedDisplays displays;
    TestDataChannel control("control");
    in_virtual_time([&]() -> rt::awaitable<void> {
        displays.set_cursor(ports::CursorShape{.png = std::vector<std::uint8_t>{1, 2, 3}, .width = 32, .height = 32, .identity = 9, .visible = true});
        auto task = rt::spawn(cursor_shape_task(control.channel(), &displays));
        co_await rt::sleep(100ms);
        displays.set_cursor(ports::CursorShape{.identity = 0, .visible = false});
        co_await rt::sleep(100ms);
        displays.set_cursor(ports::CursorShape{.png = std::vector<std::uint8_t>{1, 2, 3}, .width = 32, .height = 32, .identity = 9, .visible = true});
        co_await rt::sleep(100ms);
        control.fail_sends(true);
        displays.set_cursor(ports::CursorShape{.identity = 0, .visible = false});
        co_await rt::sleep(100ms);
        EXPECT_FALSE(task.is_finished());
        control.fail_sends(false);
        co_await rt::sleep(100ms);
        control.close();
        displays.set_cursor(ports::CursorShape{.png = std::vector<std::uint8_t>{1, 2, 3}, .width = 32, .height = 32, .identity = 9, .visible = true});
        co_await rt::sleep(100ms);
        EXPECT_TRUE(task.is_finished());
    });
    EXPECT_EQ(control.sent(), (std::vector<std::string>{
                                  R"({"type":"cursor","visible":true,"png":"AQID","hotX":0.0,"hotY":0.0,"width":32.0,"height":32.0})",
                                  R"({"type":"cursor","visible":false,"hotX":0.0,"hotY":0.0,"width":0.0,"height":0.0})",
                                  R"({"type":"cursor","visible":true,"hotX":0.0,"hotY":0.0,"width":32.0,"height":32.0})",
                                  R"({"type":"cursor","visible":false,"hotX":0.0,"hotY":0.0,"width":0.0,"height":0.0})"}));
}

TEST(PointerPositionTask, FollowsTheChosenDisplayThePrimaryOrAllDisplays) {
    SimulatedDisplays displays({testing::simulated_display(0, -1920, false), testing::simulated_display(1, 0, true)});
    TestDataChannel control("control");
    auto controls = std::make_shared<StreamControls>();
    auto follow = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> seen;
    in_virtual_time([&]() -> rt::awaitable<void> {
        displays.set_pointer(ports::PointerPosition{-960, 540});
        auto task = rt::spawn(pointer_position_task(control.channel(), &displays, controls, follow));
        co_await rt::sleep(100ms);
        EXPECT_TRUE(control.sent().empty());  // not following yet
        follow->store(true);
        co_await rt::sleep(100ms);             // display 0: the middle
        controls->monitor_choice = kAllDisplays;
        co_await rt::sleep(100ms);             // a quarter of both
        follow->store(false);
        co_await rt::sleep(100ms);
        follow->store(true);
        co_await rt::sleep(100ms);             // sent again though it did not move
        controls->monitor_choice = 0;
        displays.set_displays({testing::simulated_display(1, 0, true)});  // display 0 is gone
        co_await rt::sleep(2100ms);            // the old list a while yet, then the primary: left of it
        control.fail_sends(true);
        displays.set_pointer(ports::PointerPosition{960, 540});
        co_await rt::sleep(100ms);
        control.fail_sends(false);
        co_await rt::sleep(100ms);             // the position that failed goes out now
        control.close();
        displays.set_pointer(ports::PointerPosition{1440, 540});
        co_await rt::sleep(100ms);
        EXPECT_TRUE(task.is_finished());       // the channel is gone
    });
    EXPECT_EQ(control.sent(), (std::vector<std::string>{R"({"type":"pointer","x":0.5,"y":0.5})", R"({"type":"pointer","x":0.25,"y":0.5})",
                                                        R"({"type":"pointer","x":0.25,"y":0.5})", R"({"type":"pointer","x":0.5,"y":0.5})",
                                                        R"({"type":"pointer","x":0.0,"y":0.5})", R"({"type":"pointer","x":0.5,"y":0.5})"}));
}

TEST(SigninScreenWatcher, ReportsEachChangeOnceAndWakesTheStream) {
    TestDataChannel control("control");
    auto controls = std::make_shared<StreamControls>();
    auto locked = std::make_shared<std::atomic<bool>>(false);
    std::vector<bool> wakes;
    in_virtual_time([&]() -> rt::awaitable<void> {
        auto task = rt::spawn(signin_screen_watcher(control.channel(), controls, [locked] { return locked->load(); }));
        co_await rt::sleep(600ms);
        wakes.push_back(co_await woken(controls->reconfigure));
        locked->store(true);
        co_await rt::sleep(600ms);
        wakes.push_back(co_await woken(controls->reconfigure));
        ports::sign_in_capture_ended().store(true);
        locked->store(false);
        co_await rt::sleep(600ms);
        wakes.push_back(co_await woken(controls->reconfigure));
        EXPECT_FALSE(ports::sign_in_capture_ended().load());
        task.abort();
    });
    EXPECT_EQ(wakes, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(control.sent(), (std::vector<std::string>{R"({"type":"host-locked","on":true})", R"({"type":"host-locked","on":false})"}));
}

TEST(VideoChannelWatch, ClosingWithdrawsOnlyItsOwnChannel) {
    auto state = std::make_shared<VideoChannelState>();
    auto keyframe = std::make_shared<std::atomic<bool>>(false);
    TestDataChannel first("video-v1"), second("video-v1");
    in_virtual_time([&]() -> rt::awaitable<void> {
        state->video_channel = first.channel();
        auto watch_first = rt::spawn(video_channel_watch_task(first.channel(), state, keyframe));
        state->video_channel = second.channel();
        auto watch_second = rt::spawn(video_channel_watch_task(second.channel(), state, keyframe));
        state->video_on_channel = true;
        first.push("dropped");
        first.close();
        (void)co_await watch_first.join();
        EXPECT_TRUE(state->video_channel.has_value());
        EXPECT_TRUE(state->video_on_channel.load());
        EXPECT_FALSE(keyframe->load());
        second.close();
        (void)co_await watch_second.join();
        EXPECT_FALSE(state->video_channel.has_value());
        EXPECT_FALSE(state->video_on_channel.load());
        EXPECT_TRUE(keyframe->load());
    });
}

TEST(DisplayRetryTask, WakesEveryTwoSecondsWhileAChangeWaits) {
    auto display = std::make_shared<display::SessionDisplay>();
    auto controls = std::make_shared<StreamControls>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<bool> wakes;
    in_virtual_time([&]() -> rt::awaitable<void> {
        auto task = rt::spawn(display_retry_task(display, controls, stop));
        co_await rt::sleep(2100ms);
        wakes.push_back(co_await woken(controls->reconfigure));
        display->state.deferred_match = true;
        for (int i = 0; i < 2; ++i) {
            co_await rt::sleep(2s);
            wakes.push_back(co_await woken(controls->reconfigure));
        }
        display->state.ended = true;
        co_await rt::sleep(2s);
        wakes.push_back(co_await woken(controls->reconfigure));
        stop->store(true);
        co_await rt::sleep(2s);
        EXPECT_TRUE(task.is_finished());
    });
    EXPECT_EQ(wakes, (std::vector<bool>{false, true, true, false}));
}

struct PayloadCase {
    const char* name;
    std::vector<std::pair<std::string, std::uint8_t>> codecs;
    std::uint8_t expected;
};

class NegotiatedPayloadType : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(NegotiatedPayloadType, FindsTheCodecOrFallsBack) {
    pc::RtpSender sender(nullptr);
    pc::RtpSendParameters parameters;
    for (const auto& [mime, pt] : GetParam().codecs) parameters.codecs.push_back(pc::RtpCodecParameters{.capability = {.mime_type = mime}, .payload_type = pt});
    sender.set_parameters(parameters);
    EXPECT_EQ(negotiated_payload_type(sender, "video/H264", 102), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NegotiatedPayloadType,
    ::testing::Values(PayloadCase{"None", {}, 102}, PayloadCase{"OnlyH265AndFec", {{"VIDEO/H265", 49}, {"video/flexfec-03", 118}}, 102},
                      PayloadCase{"LowerCaseH264", {{"video/h265", 49}, {"video/h264", 96}}, 96},
                      PayloadCase{"FirstOther", {{"video/H265", 49}, {"video/VP8", 97}}, 97}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    std::vector<std::uint32_t> numbers;  // one display per entry, with this display number
    std::optional<std::uint32_t> selector;
    std::vector<std::uint32_t> indices;
};

class MonitorInfoList : public ::testing::TestWithParam<ListCase> {};

TEST_P(MonitorInfoList, ListsTheSelectedDisplaysOrAll) {
    std::vector<ports::MonitorInfo> displays;
    for (std::uint32_t i = 0; i < GetParam().numbers.size(); ++i) {
        auto d = testing::simulated_display(i, 1920 * static_cast<std::int32_t>(i), i == 0);
        d.number = GetParam().numbers[i];
        displays.push_back(d);
    }
    std::vector<std::uint32_t> indices;
    for (const auto& info : monitor_info_list(displays, GetParam().selector)) indices.push_back(info.index);
    EXPECT_EQ(indices, GetParam().indices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorInfoList,
    ::testing::Values(ListCase{"TwoWithoutSelector", {1, 2}, std::nullopt, {0, 1}}, ListCase{"TwoCarryTheNumber", {1, 5, 5}, 5, {1, 2}},
                      ListCase{"OneCarriesIt", {1, 2, 3}, 3, {0}}, ListCase{"NoneCarriesIt", {1, 2}, 9, {0, 1}},
                      ListCase{"Empty", {}, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendMonitorList, NothingBeforeTheControlChannelThenTheList) {
    SimulatedDisplays displays({testing::simulated_display(0), testing::simulated_display(1, 1920, false)});
    TestDataChannel control("control");
    auto watch = rt::watch<std::optional<ChannelHandle>>(std::nullopt);
    in_virtual_time([&]() -> rt::awaitable<void> {
        co_await send_monitor_list(displays, std::nullopt, watch.first);
        watch.first.send(control.channel());
        co_await send_monitor_list(displays, 2, watch.first);
    });
    EXPECT_EQ(control.sent(), std::vector<std::string>{
                                  R"({"type":"monitors","list":[{"index":0,"name":"Display 2","width":1920,"height":1080,"x":1920,"y":0,"scale":1,"primary":false}]})"});
}

}  // namespace
}  // namespace quillmarsh::host::session
