#include <gtest/gtest.h>

#include "session/connect_session.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace control = records::control;

struct Running {
    Running() {
        auto [tx, rx] = runtime::unbounded<records::ControlMessage>();
        queue.emplace(std::move(rx));
        StartedSession started;
        started.live.control_out = std::move(tx);
        started.live.standard_height = 1080;
        started.live.native_height = 1440;
        started.live.fps_limit = 60;
        started.live.hevc_offered = true;
        started.live.requested_kbps->store(20000);
        shared = started.live.shared;
        live = started.live;
        session = std::make_unique<RunningSession>(std::move(started));
    }
    std::vector<records::ControlMessage> sent() {
        std::vector<records::ControlMessage> out;
        while (auto m = queue->try_recv()) out.push_back(std::move(*m));
        return out;
    }
    void show_displays(std::vector<records::MonitorInfo> monitors, bool all_offered) {
        std::lock_guard lock(shared->display_mutex);
        shared->display.monitors = std::move(monitors);
        shared->display.all_displays_offered = all_offered;
    }
    std::optional<runtime::Receiver<records::ControlMessage>> queue;
    std::shared_ptr<SessionShared> shared;
    LiveSession live;
    std::unique_ptr<RunningSession> session;
};

TEST(RunningSession, SendsLayoutRequestsAndStatisticsToTheHost) {
    Running r;
    const control::DisplayLayout layout{.request_id = 7, .mode = control::LayoutMode::Restore, .width = 1280, .height = 720};
    const control::ViewerStats stats{.seconds = 60, .fps = 59.5, .decoder = "software"};
    ports::Session& port = *r.session;
    port.send_control(layout);
    port.send_control(stats);
    EXPECT_EQ(r.sent(), (std::vector<records::ControlMessage>{layout, stats}));

    r.queue.reset();  // the control channel ended
    port.send_control(layout);
}

TEST(RunningSession, SelectsADisplayOnlyWhileTheControlChannelRuns) {
    Running r;
    r.show_displays({{.index = 3, .width = 1920, .height = 1080}, {.index = 4, .width = 1920, .height = 1080, .x = 1920}}, true);
    ports::Session& port = *r.session;
    EXPECT_TRUE(port.select_display(false, 4));
    EXPECT_TRUE(port.select_display(true, 0));
    EXPECT_EQ(r.sent(), (std::vector<records::ControlMessage>{control::Monitor{.index = 4, .all = false},
                                                             control::Monitor{.index = 3, .all = true}}));
    r.show_displays({{.index = 3, .width = 1920, .height = 1080}}, true);
    EXPECT_FALSE(port.select_display(true, 0));  // one display cannot be "all"
    r.queue.reset();
    EXPECT_FALSE(port.select_display(false, 3));
}

TEST(RunningSession, TheWindowsStreamRequestReachesTheHost) {
    using Kind = ports::QualityRequest::ResolutionKind;
    struct Case {
        ports::QualityRequest quality;
        control::Quality sent;
        bool adaptive;
    } cases[] = {
        {{.resolution = Kind::Auto, .fps = 60, .prefer_frame_rate = true}, {.max_height = 1080, .max_fps = 60, .max_bitrate_kbps = 20000}, true},
        {{.resolution = Kind::Native, .fps = 30}, {.max_height = 1440, .max_fps = 30, .max_bitrate_kbps = 20000}, false},
        {{.max_kbps = 8000, .resolution = Kind::Height, .height = 720, .fps = 120, .prefer_frame_rate = true},
         {.max_height = 720, .max_fps = 60, .max_bitrate_kbps = 8000},
         false},
    };
    for (const auto& c : cases) {
        Running r;
        r.session->apply_quality(c.quality);
        EXPECT_EQ(r.sent(), std::vector<records::ControlMessage>{c.sent});
        EXPECT_EQ(r.shared->adaptive_resolution.load(), c.adaptive);
    }
}

TEST(RunningSession, CodecMuteAndKeyFrameCommands) {
    Running r;
    r.session->set_host_mute(false);  // the host has not said it mutes on request
    EXPECT_FALSE(r.shared->host_mute_wanted.load());
    r.shared->host_mute_supported = true;
    r.session->set_host_mute(true);
    r.session->set_codec_preference(true);
    r.session->request_h264_fallback();
    r.session->set_codec_preference(false);  // refused once H.265 failed here
    r.live.keyframe_wanted->store(false);
    r.session->request_key_frame();
    EXPECT_TRUE(r.live.keyframe_wanted->load());
    EXPECT_EQ(r.sent(), (std::vector<records::ControlMessage>{control::HostMute{.on = true}, control::VideoCodec{"h264"},
                                                             control::VideoCodec{"h264"}}));
}

}  // namespace
}  // namespace quillmarsh::viewer::session
