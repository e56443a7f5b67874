#include <gtest/gtest.h>

#include "quillmarsh/json/parse.hpp"
#include "session/control_channel.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace control = records::control;
using Messages = std::vector<records::ControlMessage>;

struct Fixture {
    Fixture() {
        inputs.hevc_offered = true;
        inputs.first_target_kbps = 8000;
        inputs.round_trip_tenths_ms = std::make_shared<std::atomic<std::uint32_t>>(0);
        inputs.host_frame_age_tenths_ms = std::make_shared<std::atomic<std::uint32_t>>(kUnknown);
        inputs.shared = std::make_shared<SessionShared>();
        inputs.shared->height_cap = 1080;
        inputs.shared->fps = 60;
    }
    ControlInputs inputs;
};

TEST(ControlChannel, PongsMakeTheRoundTrip) {
    Fixture f;
    ControlHandler handler(f.inputs);
    ASSERT_TRUE(handler.tick(0));
    handler.ping_sent(0);
    EXPECT_FALSE(handler.tick(30000));  // one in flight
    EXPECT_TRUE(handler.tick(30001));   // replaced after 30 s
    handler.received(control::Pong{.sent_at = 1}, 41);  // 1 ms away: not this ping
    EXPECT_EQ(f.inputs.round_trip_tenths_ms->load(), 0u);
    handler.received(control::Pong{.sent_at = 0.5}, 40);  // 0.5 ms away: accepted, sample 39.5
    EXPECT_EQ(f.inputs.round_trip_tenths_ms->load(), 395u);
    f.inputs.round_trip_tenths_ms->store(400);
    handler.ping_sent(100);
    handler.received(control::Pong{.sent_at = 100}, 160);
    EXPECT_EQ(f.inputs.round_trip_tenths_ms->load(), 440u);
    handler.ping_sent(200);
    handler.received(control::Pong{.sent_at = 200}, 2700);  // 2500 ms: cleared, RTT kept
    EXPECT_EQ(f.inputs.round_trip_tenths_ms->load(), 440u);
    EXPECT_TRUE(handler.tick(2701));
    EXPECT_EQ(handler.received(control::Ping{.sent_at = 12.5}, 0), (Messages{control::Pong{.sent_at = 12.5}}));
}

TEST(ControlChannel, StreamConfigAndHostVideo) {
    struct Case {
        control::StreamConfig config;
        bool mute_default;
        Messages sent;
        std::uint32_t host_max;
    } cases[] = {
        {{.max_bitrate_kbps = 300, .adaptive_bitrate = true}, true, {control::HostMute{.on = true}}, 500},
        {{.max_bitrate_kbps = 300, .adaptive_bitrate = false, .host_mute = false}, true, {}, 100000},
        {{.max_bitrate_kbps = 30000, .adaptive_bitrate = true, .input_telemetry = true}, false, {}, 30000},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.inputs.host_mute_default = c.mute_default;
        f.inputs.shared->host_mute_wanted = true;
        ControlHandler handler(f.inputs);
        EXPECT_EQ(handler.received(c.config, 0), c.sent);
        EXPECT_EQ(f.inputs.shared->host_max_kbps.load(), c.host_max);
        EXPECT_EQ(f.inputs.shared->input_telemetry.load(), c.config.input_telemetry);
    }
    Fixture f;
    ControlHandler handler(f.inputs);
    handler.received(control::HostVideo{.frame_age_ms = 12.34, .encode_ms = 4.0, .transport_kbps = 9000}, 0);
    EXPECT_EQ(f.inputs.host_frame_age_tenths_ms->load(), 123u);
    EXPECT_EQ(f.inputs.shared->host_encode_ms_x10.load(), 40u);
    EXPECT_EQ(f.inputs.shared->host_path_kbps.load(), 9000u);
    for (std::optional<double> encode : {std::optional<double>{}, std::optional<double>{-1.0}, std::optional<double>{NAN}}) {
        handler.received(control::HostVideo{.frame_age_ms = -5, .encode_ms = encode}, 0);
        EXPECT_EQ(f.inputs.shared->host_encode_ms_x10.load(), kUnknown);
        EXPECT_EQ(f.inputs.shared->host_path_kbps.load(), kUnknown);
        EXPECT_EQ(f.inputs.host_frame_age_tenths_ms->load(), 0u);
    }
}

TEST(ControlChannel, MonitorsChooseADisplay) {
    const auto two = [](std::uint32_t second_width) {
        return std::vector<MonitorInfo>{{.index = 1, .width = 3840, .height = 2160}, {.index = 2, .width = second_width, .height = 2160, .x = 3840}};
    };
    using Mode = DisplayChoice::Mode;
    struct Case {
        DisplayChoice before;
        bool all_offered;
        std::vector<MonitorInfo> list;
        DisplayChoice after;
        std::uint32_t limit;
    } cases[] = {
        {{Mode::None, 0}, false, two(3840), {Mode::One, 1}, 2160},
        {{Mode::All, 0}, true, two(3840), {Mode::All, 0}, 1527},
        {{Mode::All, 0}, true, two(6400), {Mode::One, 1}, 2160},
        {{Mode::All, 0}, false, two(3840), {Mode::One, 1}, 2160},
        {{Mode::One, 2}, false, two(3840), {Mode::One, 2}, 2160},
        {{Mode::One, 7}, false, two(3840), {Mode::One, 1}, 2160},
        {{Mode::One, 7}, false, {}, {Mode::None, 7}, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.inputs.shared->display.selected = c.before;
        f.inputs.shared->display.all_displays_offered = c.all_offered;
        ControlHandler handler(f.inputs);
        handler.received(control::Monitors{.list = c.list}, 0);
        EXPECT_EQ(f.inputs.shared->display.selected, c.after);
        EXPECT_EQ(f.inputs.shared->display_height_limit.load(), c.limit);
    }
}

TEST(ControlChannel, Opening) {
    struct Case {
        std::uint32_t bitrate_cap;
        bool force_h264;
        Messages expected;
    } cases[] = {
        {20000, false, {control::HostMute{.on = true}, control::Quality{.max_height = 1080, .max_fps = 60, .max_bitrate_kbps = 8000}}},
        {300, true,
         {control::VideoCodec{.codec = "h264"}, control::HostMute{.on = true},
          control::Quality{.max_height = 1080, .max_fps = 60, .max_bitrate_kbps = 500}}},
        {kUnknown, false, {control::HostMute{.on = true}, control::Quality{.max_height = 1080, .max_fps = 60, .max_bitrate_kbps = 8000}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.inputs.shared->bitrate_cap = c.bitrate_cap;
        f.inputs.shared->force_h264 = c.force_h264;
        ControlHandler handler(f.inputs);
        EXPECT_EQ(handler.opening({control::Quality{.max_fps = 5}, control::HostMute{.on = true}}), c.expected);
        EXPECT_TRUE(handler.opened());
    }
}

TEST(ControlChannel, ReplyResult) {
    EXPECT_EQ(*reply_result(*json::parse(R"({"result":{"a":1}})")), *json::parse(R"({"a":1})"));
    EXPECT_EQ(*reply_result(*json::parse(R"({"other":1})")), json::Value());
    EXPECT_FALSE(reply_result(std::unexpected(Error("refused"))));
}

}  // namespace
}  // namespace quillmarsh::viewer::session
