#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "h264/annex_b_split.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "settings/settings_store.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "support/gtk_on_xvfb.hpp"
#include "win/window/run_session_window.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;

// The host's pictures: 640 × 360, the top-left quadrant white, the rest dark grey.
std::vector<ports::AccessUnit> host_units() {
    constexpr std::uint32_t w = 640, h = 360;
    std::vector<std::uint8_t> nv12(std::size_t{w} * h * 3 / 2, 128);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) nv12[y * w + x] = (x < w / 2 && y < h / 2) ? 235 : 60;
    }
    auto encoder = platform::simulated::make_x264(w, h, 60, 4000);
    std::vector<ports::AccessUnit> units;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto picture = encoder->encode_planes(nv12.data(), w, i == 0, i);
        for (auto& nal_units : h264::split_annex_b(picture.bytes)) {
            ports::AccessUnit unit;
            unit.nal_units = std::move(nal_units);
            unit.keyframe = i == 0;
            unit.rtp_timestamp = 1500 * i;
            units.push_back(std::move(unit));
        }
    }
    return units;
}

std::vector<ports::AccessUnit> g_units;

// Streams the pictures at 60 per second, a key frame every ten, until stopped.
class FakeHostSession final : public ports::Session {
public:
    explicit FakeHostSession(std::shared_ptr<ports::SessionSink> sink)
        : sender_([this, sink] {
              for (std::uint32_t i = 0; !stopped_; ++i) {
                  ports::AccessUnit unit = g_units[i % g_units.size()];
                  unit.rtp_timestamp = 1500 * i;
                  sink->deliver_access_unit(std::move(unit));
                  // The overlay box comes up with a status text.
                  if (i == 20) sink->deliver_session_event(ports::event::Reconnecting{});
                  std::this_thread::sleep_for(16ms);
              }
          }) {}
    ~FakeHostSession() override {
        stopped_ = true;
        sender_.join();
    }
    void close_exchange() override {}
    void stop() override { stopped_ = true; }

private:
    std::atomic<bool> stopped_{false};
    std::thread sender_;
};

runtime::awaitable<Result<std::unique_ptr<ports::Session>>> connect_to_fake_host(const ports::SessionGrant&,
                                                                                 const ports::ConnectOptions&,
                                                                                 std::shared_ptr<ports::SessionSink> sink) {
    sink->deliver_session_event(ports::event::Connected{});
    co_return std::unique_ptr<ports::Session>(std::make_unique<FakeHostSession>(std::move(sink)));
}

bool near(const std::array<int, 3>& got, int grey, int tolerance) {
    return std::abs(got[0] - grey) <= tolerance && std::abs(got[1] - grey) <= tolerance && std::abs(got[2] - grey) <= tolerance;
}

// A session whose H.265 stopped decoding: the session reports the fallback to H.264 as it connects.
runtime::awaitable<Result<std::unique_ptr<ports::Session>>> connect_to_host_that_falls_back(
    const ports::SessionGrant& grant, const ports::ConnectOptions& options, std::shared_ptr<ports::SessionSink> sink) {
    sink->deliver_session_event(ports::event::CodecFallback{});
    co_return co_await connect_to_fake_host(grant, options, std::move(sink));
}

std::optional<std::uint64_t> saved_stall(const std::filesystem::path& data, const std::string& computer) {
    const settings::SettingsFile file = settings::load_settings(data / "Quillmarsh" / "client.json");
    const auto found = file.h265_stalled_at.find(computer);
    if (found == file.h265_stalled_at.end()) return std::nullopt;
    return found->second;
}

// run_session_window on a thread of its own, as the program's UI thread runs it.
struct WindowRun {
    Result<void> result = fail("not run");
    std::atomic<bool> ended{false};
    std::thread ui;

    WindowRun(ports::SessionGrant grant, ports::ConnectSession connect)
        : ui([this, grant = std::move(grant), connect = std::move(connect)] {
              result = run_session_window(std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{.worker_threads = 1}),
                                          grant, ports::ConnectOptions{}, connect);
              ended = true;
          }) {}

    // Asks `window` to close, again while it has not ended, as a user presses the close button again.
    void close(const test_support::XConnection& x, unsigned long window) {
        for (int attempt = 0; attempt < 4 && !ended && window != 0; ++attempt) {
            EXPECT_TRUE(x.request_window_close(window));
            (void)quillmarsh::testing::eventually([&] { return ended.load(); }, 5s);
        }
        EXPECT_TRUE(ended);
        ui.join();
    }
};

// A stall recorded during the session is still in the computer's settings after the window closes, so
// the next session starts with H.264.
TEST(SessionWindowOnXvfb, ClosingKeepsTheH265StallRecordedDuringTheSession) {
    auto xvfb = viewer::testing::GtkOnXvfb::start(1600, 900);
    if (!xvfb) GTEST_SKIP() << "no Xvfb";
    ::setenv("LP_NUM_THREADS", "0", 0);
    quillmarsh::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("QUILLMARSH_FORCE_FALLBACK_RENDERER", "1", 1);
    g_units = host_units();
    ports::SessionGrant grant;
    grant.device_id = "study-pc";
    grant.name = "Study PC";
    const test_support::XConnection x(xvfb->display());
    ASSERT_TRUE(x.is_open());
    WindowRun run(grant, connect_to_host_that_falls_back);
    unsigned long window = 0;
    std::optional<std::uint64_t> recorded;
    (void)quillmarsh::testing::eventually([&] {
        if (window == 0) window = x.find_top_level_window("Quillmarsh");
        recorded = saved_stall(data.path(), grant.device_id);
        return (window != 0 && recorded) || run.ended;
    }, quillmarsh::testing::kEventDeadline, 50ms);
    EXPECT_TRUE(recorded);
    EXPECT_NE(window, 0u);
    run.close(x, window);
    EXPECT_TRUE(run.result) << run.result.error().chain_text();
    EXPECT_EQ(saved_stall(data.path(), grant.device_id), recorded);
    ::unsetenv("QUILLMARSH_FORCE_FALLBACK_RENDERER");
    ::unsetenv("XDG_DATA_HOME");
}

// The session window on a display without a window manager shows the host's picture, through GL and
// through the fallback, and ends when asked to close as a window manager asks.
TEST(SessionWindowOnXvfb, ShowsTheHostsPictureAndEndsWhenAskedToClose) {
    auto xvfb = viewer::testing::GtkOnXvfb::start(1600, 900);
    if (!xvfb) GTEST_SKIP() << "no Xvfb";
    ::setenv("LP_NUM_THREADS", "0", 0);
    // The window's settings file, in a folder of the test's own: the overlay goes to the top left.
    quillmarsh::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(write_private_file(data.path() / "Quillmarsh" / "client.json", R"({"overlayPosition": "topLeft"})"));
    g_units = host_units();
    const test_support::XConnection x(xvfb->display());
    ASSERT_TRUE(x.is_open());
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(forced);
        ::setenv("QUILLMARSH_FORCE_FALLBACK_RENDERER", forced, 1);
        ports::SessionGrant grant;
        grant.name = "Study PC";
        grant.platform = grant::HostPlatform::Windows;
        WindowRun run(grant, connect_to_fake_host);
        unsigned long window = 0;
        bool shown = false;
        const auto end = std::chrono::steady_clock::now() + quillmarsh::testing::kEventDeadline;
        while (!shown && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            if (window == 0) window = x.find_top_level_window("Quillmarsh");
            if (window == 0) continue;
            const auto image = x.read_window_image(window);
            shown = image && image->width == 1280 && image->height == 720 && near(image->at(320, 180), 255, 12) &&
                    near(image->at(960, 540), 51, 12) && near(image->at(200, 300), 255, 12);
            // Black at 215/255 over the white picture, from (12, 12), with white text inside.
            if (shown) {
                bool text = false;
                for (int y = 20; y < 34 && !text; ++y) {
                    for (int x = 20; x < 200 && !text; ++x) text = image->at(x, y)[0] > 150;
                }
                shown = near(image->at(13, 13), 40, 6) && text;
            }
        }
        if (!shown && window != 0) {
            const auto image = x.read_window_image(window);
            if (image) {
                ADD_FAILURE() << image->width << "x" << image->height << " " << image->at(320, 180)[0] << " "
                              << image->at(960, 540)[0] << " " << image->at(200, 300)[0];
            }
        }
        EXPECT_TRUE(shown);
        ASSERT_NE(window, 0u);
        run.close(x, window);
        EXPECT_TRUE(run.result) << run.result.error().chain_text();
    }
    ::unsetenv("QUILLMARSH_FORCE_FALLBACK_RENDERER");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quillmarsh::viewer::window
