// A panic on one of quillmarsh-client's worker threads after its session window has shown the first
// picture, with the window in its native menu (no page): the log has the report, the window shows the
// notice in its status box over the picture, and no message box comes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

namespace ts = test_support;

constexpr ts::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};
// The status box's top left margin.
constexpr int kOverlayMargin = 12;

class SessionWindowPanicNotice : public ts::SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
#ifndef QUILLMARSH_TEST_HOOKS
        GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
#endif
        ASSERT_TRUE(start_host_display());
        ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
    }

    std::size_t windows_titled_quillmarsh() const {
        std::size_t count = 0;
        for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) count += w.title == "Quillmarsh";
        return count;
    }
};

TEST_F(SessionWindowPanicNotice, AWorkerPanicAfterTheFirstPictureShowsItsNoticeInTheNativeWindow) {
    ASSERT_TRUE(start_host());
    // No statistics: a box at the top left is the status notice.
    save_client_settings(R"("statsOverlay": false, "overlayX": 0.0, "overlayY": 0.0)");
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link, {"QUILLMARSH_TEST_CRASH=first-picture-worker-panic"});

    const unsigned long window = wait_for_first_frame(client);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();
    ASSERT_TRUE(client.wait_until([&] { return client_log().find("PANIC on thread 'worker' at ") != std::string::npos; }))
        << client_log();
    EXPECT_NE(client.error_output().find("PANIC on thread 'worker' at "), std::string::npos) << client.error_output();

    const auto picture = client.wait_for_picture(window, [&](const ts::WindowImage& image) -> std::string {
        const auto box = ts::overlay_box_at(image, kOverlayMargin, kOverlayMargin);
        if (!box || box->text_lines == 0) return "no notice at the top left";
        return "";
    });
    const auto png = std::filesystem::current_path() / "session_window_panic_notice.png";
    if (picture.image) EXPECT_TRUE(ts::save_png(*picture.image, png));
    EXPECT_TRUE(picture.fault.empty()) << picture.fault << "\nimage: " << png << "\n" << client_log();

    // After the first picture the notice is all: no box beside the session window.
    EXPECT_EQ(windows_titled_quillmarsh(), 1u);
    EXPECT_EQ(client.error_output().find("Quillmarsh stopped"), std::string::npos) << client.error_output();
}

}  // namespace
}  // namespace quillmarsh
