#include <gtest/gtest.h>

#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace control = records::control;
using Resolution = StreamRequest::Resolution;

class EventSink final : public ports::SessionSink {
public:
    void deliver_access_unit(ports::AccessUnit) override {}
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) override {}
    void deliver_session_event(ports::SessionEvent event) override { events.push_back(std::move(event)); }
    void deliver_control_message(records::ControlMessage) override {}
    void report_unreachable(std::string) override {}
    std::vector<ports::SessionEvent> events;
};

struct Fixture {
    explicit Fixture(bool hevc = true) {
        auto [tx, rx] = runtime::unbounded<records::ControlMessage>();
        queue = std::move(rx);
        session.control_out = std::move(tx);
        session.standard_height = 1080;
        session.native_height = 1440;
        session.fps_limit = 60;
        session.hevc_offered = hevc;
        session.sink = sink;
        session.requested_kbps->store(20000);
    }
    std::vector<records::ControlMessage> sent() {
        std::vector<records::ControlMessage> out;
        while (auto m = queue.try_recv()) out.push_back(std::move(*m));
        return out;
    }
    std::shared_ptr<EventSink> sink = std::make_shared<EventSink>();
    LiveSession session;
    runtime::Receiver<records::ControlMessage> queue;
};

TEST(SharedState, ApplyStreamRequest) {
    struct Case {
        StreamRequest request;
        control::Quality sent;
        bool adaptive;
    } cases[] = {
        {{.resolution = Resolution::Standard, .fps = 60}, {.max_height = 1080, .max_fps = 60, .max_bitrate_kbps = 20000}, true},
        {{.resolution = Resolution::Native, .fps = 0}, {.max_height = 1440, .max_fps = 1, .max_bitrate_kbps = 20000}, true},
        {{.resolution = Resolution::Fixed, .fixed_height = 4000, .fps = 200},
         {.max_height = 1440, .max_fps = 60, .max_bitrate_kbps = 20000},
         false},
        {{.bitrate_kbps = 0, .fps = 30}, {.max_height = 1080, .max_fps = 30, .max_bitrate_kbps = 500}, true},
        {{.bitrate_kbps = 8000, .fps = 30, .adaptive = false}, {.max_height = 1080, .max_fps = 30, .max_bitrate_kbps = 8000}, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        apply_stream_request(f.session, c.request);
        EXPECT_EQ(f.sent(), std::vector<records::ControlMessage>{c.sent});
        EXPECT_EQ(f.session.shared->adaptive_resolution.load(), c.adaptive);
        EXPECT_EQ(f.session.requested_height->load(), *c.sent.max_height);
        std::lock_guard lock(f.session.shared->request_mutex);
        EXPECT_EQ(f.session.shared->request, c.request);
    }
    Fixture f;
    apply_stream_request(f.session, {.bitrate_kbps = 3000, .fps = 30});
    apply_stream_request(f.session, {.fps = 30});
    EXPECT_EQ(f.session.requested_kbps->load(), 3000u);  // lifting a cap leaves the rate where it was
}

TEST(SharedState, CodecPreferenceAndFallback) {
    Fixture f;
    set_codec_preference(f.session, false);
    request_h264_fallback(f.session);
    f.session.keyframe_wanted->store(false);
    request_h264_fallback(f.session);
    set_codec_preference(f.session, false);
    set_codec_preference(f.session, true);
    EXPECT_EQ(f.sent(), (std::vector<records::ControlMessage>{control::VideoCodec{"auto"}, control::VideoCodec{"h264"},
                                                               control::VideoCodec{"h264"}}));
    EXPECT_TRUE(f.session.keyframe_wanted->load());
    ASSERT_EQ(f.sink->events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ports::event::CodecFallback>(f.sink->events[0]));

    Fixture plain(false);
    set_codec_preference(plain.session, true);
    set_codec_preference(plain.session, false);
    EXPECT_TRUE(plain.sent().empty());
}

TEST(SharedState, SelectDisplay) {
    const auto two = [](std::uint32_t second_width) {
        return std::vector<MonitorInfo>{{.index = 4, .width = 3840, .height = 2160},
                                        {.index = 7, .width = second_width, .height = 2160, .x = 3840}};
    };
    Fixture f;
    {
        std::lock_guard lock(f.session.shared->display_mutex);
        f.session.shared->display.monitors = two(3840);
        f.session.shared->display.all_displays_offered = true;
    }
    EXPECT_TRUE(select_display(f.session, true, 9));
    EXPECT_EQ(f.sent(), (std::vector<records::ControlMessage>{control::Monitor{.index = 4, .all = true}}));
    EXPECT_EQ(f.session.shared->display_height_limit.load(), 1527u);
    EXPECT_TRUE(select_display(f.session, false, 7));
    EXPECT_EQ(f.sent(), (std::vector<records::ControlMessage>{control::Monitor{.index = 7, .all = false}}));
    EXPECT_EQ(f.session.shared->display_height_limit.load(), 2160u);

    {
        std::lock_guard lock(f.session.shared->display_mutex);
        f.session.shared->display.monitors = two(6400);  // 10240 wide
    }
    EXPECT_FALSE(select_display(f.session, true, 0));
    {
        std::lock_guard lock(f.session.shared->display_mutex);
        f.session.shared->display.monitors.pop_back();
    }
    EXPECT_FALSE(select_display(f.session, true, 0));
    EXPECT_TRUE(f.sent().empty());
    f.queue.close();
    EXPECT_FALSE(select_display(f.session, false, 4));
}

}  // namespace
}  // namespace quillmarsh::viewer::session
