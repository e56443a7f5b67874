#include "win/window/window_sink.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "quillmarsh/common/base64.hpp"
#include "win/window/host_cursor.hpp"
#include "win/window/window_fakes.hpp"

namespace quillmarsh::viewer::window {
namespace {

struct Fixture {
    ports::SessionHandle handle{[] {
        ports::SessionGrant g;
        g.name = "Study PC";
        return g;
    }(), {}};
    WindowState state{handle};
    testing::RecordingShell shell;
    std::vector<std::uint32_t> posts;
    Fixture() {
        state.post = [this](std::uint32_t m) {
            posts.push_back(m);
            return true;
        };
    }
};

std::string png_base64(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;  // red
        rgba[i + 2] = 10;
        rgba[i + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    bytes.resize(size);
    return base64::encode(bytes);
}

TEST(WindowSink, AccessUnitsWithoutAChannelAreDropped) {
    Fixture f;
    WindowSink sink(f.state, f.shell);
    sink.deliver_access_unit({});
    auto channel = std::make_shared<AccessUnitChannel>();
    f.state.access_unit_sender = channel;
    ports::AccessUnit unit;
    unit.rtp_timestamp = 3000;
    sink.deliver_access_unit(unit);
    auto got = channel->receive_until(std::chrono::steady_clock::now());
    ASSERT_EQ(got.batch.size(), 1u);
    EXPECT_EQ(got.batch[0].rtp_timestamp, 3000u);
    channel->close();
    sink.deliver_access_unit(unit);
    EXPECT_TRUE(channel->receive_until(std::chrono::steady_clock::now()).closed);
}

TEST(WindowSink, AnUnreachableHostGivesTheFailureTextAndTheRetryBox) {
    Fixture f;
    f.state.host_cursor_hidden = true;
    WindowSink sink(f.state, f.shell);
    sink.report_unreachable("connection refused (os error 111)");
    EXPECT_EQ(f.state.texts.status_text, "Could not reach Study PC: connection refused (os error 111)");
    EXPECT_EQ(f.state.connect_failure_text, "connection refused (os error 111)");
    EXPECT_FALSE(f.state.host_cursor_hidden);
    EXPECT_EQ(f.posts, (std::vector<std::uint32_t>{wake::kPointerState, wake::kOverlayText, wake::kConnectFailure}));
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"connect failure connection refused (os error 111)"}));
}

TEST(WindowSink, EventsUpdateTheTextsAndStatisticsReachTheShell) {
    Fixture f;
    f.state.texts.target_name = "Study PC";
    f.state.presented_frames = 57;
    f.state.stream_width = 1920;
    f.state.stream_height = 1080;
    f.shell.wants_full_screen = true;
    WindowSink sink(f.state, f.shell, {.on_packet = {}, .queue_ms = [] { return std::optional<double>(40.0); }});
    ports::VideoStats stats;
    stats.fps = 57;
    sink.deliver_session_event(ports::event::Stats{stats});
    ASSERT_EQ(f.shell.published.size(), 1u);
    EXPECT_EQ(f.shell.published[0].presented, 57u);
    EXPECT_EQ(f.state.presented_frames, 0u);
    EXPECT_EQ(f.shell.published[0].stream_size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    EXPECT_EQ(f.shell.published[0].audio_queue_ms, 40.0);
    EXPECT_EQ(f.shell.published[0].decoder_label, "Media Foundation (hardware)");
    EXPECT_TRUE(f.state.texts.stats_text.starts_with("57 fps"));
    EXPECT_EQ(f.posts, (std::vector<std::uint32_t>{wake::kEnterFullScreen, wake::kOverlayText}));
    sink.deliver_session_event(ports::event::Ended{"host closed"});
    EXPECT_EQ(f.state.texts.status_text, "Session ended: host closed");
}

TEST(WindowSink, TheFirstAudioPacketOfAConnectionTellsTheShell) {
    Fixture f;
    int packets = 0;
    WindowSink sink(f.state, f.shell, {.on_packet = [&](std::vector<std::uint8_t>, std::uint16_t) { return ++packets > 0; }});
    sink.deliver_audio_packet({1}, 0);
    sink.deliver_audio_packet({2}, 0);
    EXPECT_EQ(packets, 2);
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"audio started"}));
    WindowSink silent(f.state, f.shell);
    f.state.audio_seen = false;
    silent.deliver_audio_packet({3}, 0);
    EXPECT_FALSE(f.state.audio_seen);
}

TEST(WindowSink, CursorMessagesFlipTheHiddenFlagAndReplaceThePicture) {
    Fixture f;
    WindowSink sink(f.state, f.shell);
    f.state.entered_at = 99;
    records::control::Cursor hidden;
    hidden.visible = false;
    sink.deliver_control_message(hidden);
    EXPECT_TRUE(f.state.host_cursor_hidden);
    EXPECT_EQ(f.state.entered_at, 0u);
    EXPECT_FALSE(f.state.host_cursor);
    EXPECT_EQ(f.posts, (std::vector<std::uint32_t>{wake::kPointerState}));

    records::control::Cursor shown;
    shown.visible = true;
    shown.png = png_base64(32, 32);
    shown.hot_x = 3;
    shown.hot_y = 4;
    sink.deliver_control_message(shown);
    ASSERT_TRUE(f.state.host_cursor);
    EXPECT_EQ(f.state.host_cursor->image.width, 32u);
    EXPECT_EQ(f.state.host_cursor->hot_x, 3u);
    // RGBA becomes BGRA with alpha kept.
    EXPECT_EQ(f.state.host_cursor->image.pixels[0], 10);
    EXPECT_EQ(f.state.host_cursor->image.pixels[2], 200);
    EXPECT_EQ(f.state.host_cursor->image.pixels[3], 255);

    records::control::HostVideo video;
    video.encoder = "x264";
    video.fec_percent = 20;
    sink.deliver_control_message(video);
    EXPECT_EQ(f.state.texts.host_encoder, "x264");
    EXPECT_EQ(f.state.texts.host_fec_percent, 20);
    records::control::StreamConfig config;
    config.local_cursor = false;
    sink.deliver_control_message(config);
    EXPECT_TRUE(f.state.host_draws_cursor);
}

TEST(HostCursor, SizesForTheWindowAndRefusesHugePictures) {
    records::control::Cursor big;
    big.png = png_base64(600, 600);
    big.width = 300;
    big.height = 300;
    big.hot_x = 150;
    big.hot_y = 30;
    const auto scaled = build_host_cursor(big, 192);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->image.width, 256u);
    EXPECT_EQ(scaled->image.height, 256u);
    EXPECT_EQ(scaled->hot_x, 128u);  // 150 × 256/300
    EXPECT_EQ(scaled->hot_y, 26u);

    records::control::Cursor unsized;
    unsized.png = png_base64(400, 100);
    const auto kept = build_host_cursor(unsized, 96);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->image.width, 256u);
    EXPECT_EQ(kept->image.height, 100u);

    records::control::Cursor huge;
    huge.png = png_base64(1025, 2);
    EXPECT_FALSE(build_host_cursor(huge, 96));
    records::control::Cursor damaged;
    damaged.png = "not base64!";
    EXPECT_FALSE(build_host_cursor(damaged, 96));
    records::control::Cursor oversized;
    oversized.png = std::string((1 << 20) + 4, 'A');
    EXPECT_FALSE(build_host_cursor(oversized, 96));
}

}  // namespace
}  // namespace quillmarsh::viewer::window
