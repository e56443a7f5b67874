// How quillmarsh-client's session window starts its connection, against quillmarsh-host with the client
// on a private Xvfb: the settings saved for the computer reach the host from the first offer, the host
// fits its desktop to the window only when the user chose it; with H.265
// on, the viewer offers it and shows the host display's quadrants from what the host sends; and a realtime
// channel that fails the connection ends in the connection task's failure text, shown by the window, and
// the retry box.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

constexpr ts::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};

class SessionWindowStart : public ts::SessionWindowTest {
protected:
    bool client_says(const std::string& text) const { return client_log().find(text) != std::string::npos; }
    bool host_says(const std::string& text) const { return host_log().find(text) != std::string::npos; }
};

TEST_F(SessionWindowStart, SavedStreamSettingsReachTheHostWithTheFirstOffer) {
    ASSERT_TRUE(start_host());
    save_client_settings(R"("resolution": 720, "fps": 30, "muteHost": false)");
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);

    // The host streams 720 lines at 30 pictures a second without anyone touching a setting, and leaves
    // its own sound on.
    static const std::regex streaming(R"(streaming \d+x720 @ 30 fps)");
    ASSERT_TRUE(client.wait_until(
        [&] { return std::regex_search(host_log(), streaming) && host_says("the viewer asks for this computer's sound on"); },
        40s))
        << host_log() << client_log();
    EXPECT_FALSE(host_says("the viewer asks for this computer's sound muted")) << host_log();
    EXPECT_TRUE(client.wait_until([&] { return client_says("first frame on screen"); }, 30s)) << client_log();
}

// The host fits its desktop to the session window only for a user who chose "match this window".
TEST_F(SessionWindowStart, TheHostMatchesItsDesktopToTheWindowOnlyWhenTheUserChoseIt) {
    ASSERT_TRUE(start_host_display());
    ASSERT_TRUE(start_host());
    const std::string matched = "desktop matched to the viewer's 1280x720 pt window";
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "chosen" : "not chosen");
        save_client_settings(chosen ? R"("matchWindow": true)" : R"("matchWindow": false)");
        const std::size_t frames = ts::occurrences(client_log(), "first frame on screen");
        const std::string link = connect_link();
        ASSERT_FALSE(link.empty()) << "no connect link";
        auto client = start_client(link);
        ASSERT_TRUE(client.wait_until([&] { return ts::occurrences(client_log(), "first frame on screen") > frames; }))
            << client_log();
        EXPECT_EQ(ts::occurrences(host_log(), matched), chosen ? 1u : 0u) << host_log();

        // Closed as a user closes it, so the host is free for the next viewer.
        const std::size_t over = ts::occurrences(host_log(), "agent: viewer left");
        const unsigned long window = ts::find_top_level_window(xvfb->display(), "Quillmarsh");
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), window));
        ASSERT_TRUE(client.wait_until([&] { return ts::occurrences(host_log(), "agent: viewer left") > over; })) << host_log();
        EXPECT_EQ(client.wait(), 0) << client_log();
    }
}

// The simulated GPU has no H.265 encoder, so the host answers the offer's H.265 and streams H.264.
TEST_F(SessionWindowStart, WithH265OnTheViewerOffersItAndShowsThePictureTheHostSends) {
    ::unsetenv("QUILLMARSH_DISABLE_HEVC");
    ASSERT_TRUE(start_host_display());
    ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
    ASSERT_TRUE(start_host());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);

    ASSERT_TRUE(client.wait_until([&] { return client_says("first frame on screen"); }, 40s)) << client_log() << host_log();
    EXPECT_TRUE(host_says("the viewer decodes H.265")) << host_log();
    const unsigned long window = ts::find_top_level_window(xvfb->display(), "Quillmarsh");
    ASSERT_NE(window, 0u);
    std::string fault = "no image";
    client.wait_until(
        [&] {
            const auto image = ts::read_window_image(xvfb->display(), window);
            const auto rect = image ? ts::video_rect(*image) : std::nullopt;
            fault = rect ? ts::quadrant_fault(*image, *rect, kQuadrants) : "no video rectangle";
            return fault.empty();
        },
        20s);
    EXPECT_TRUE(fault.empty()) << fault << "\n" << client_log();
    EXPECT_FALSE(client_says("asking the host for H.264")) << client_log();
}

TEST_F(SessionWindowStart, AFailedSignallingConnectionEndsInTheFailureTextAndTheRetryBox) {
    ASSERT_TRUE(start_host());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    // The realtime channel stops serving: the signalling connection fails.
    backend->realtime()->stop();
    auto client = start_client(link);

    // The connection task words the failure once, and the window shows that same text.
    static const std::regex failure(R"(could not start the session: (could not connect to the Quillmarsh service: [^\n]+))");
    std::smatch found;
    std::string log;
    ASSERT_TRUE(client.wait_until(
        [&] {
            log = client_log();
            return std::regex_search(log, found, failure);
        },
        60s))
        << client.output() << client_log();
    const std::string text = found[1];
    EXPECT_TRUE(client.wait_until([&] { return client_says("could not reach " + device->name + ": " + text); }, 20s)) << client_log();
    // The retry box: a second window of the client's.
    EXPECT_TRUE(client.wait_until(
        [&] {
            int windows = 0;
            for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) windows += w.title == "Quillmarsh" ? 1 : 0;
            return windows >= 2;
        },
        20s))
        << client_log();
}

}  // namespace
}  // namespace quillmarsh
