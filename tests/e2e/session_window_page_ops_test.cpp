// The session window's operations for its page end to end: quillmarsh-host injecting into a private
// Xvfb of its own, where an ordinary X client (the input recorder) takes what arrives, and
// quillmarsh-client's session window with the interface page on another. The page hears whether it
// holds the keyboard focus, its key combinations reach the host remapped as typed keys are, Release
// keys lets go of the modifiers the page pressed, and the file dialog, kept in front of the window, sends
// its files to the host.

#include <gtest/gtest.h>

#include <X11/X.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

namespace ts = test_support;
using Kind = ts::XRecordedEvent::Kind;

constexpr const char* kFileDialogTitle = "Files to send to the remote computer (4 GB each, up to 20 files)";

// The darkest pixel (by the sum of its channels) of the box centred at (x, y): a button label's ink.
int darkest_near(const ts::WindowImage& image, int x, int y) {
    int darkest = 3 * 255;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -12; dx <= 12; ++dx) {
            const auto [r, g, b] = image.at(x + dx, y + dy);
            darkest = std::min(darkest, r + g + b);
        }
    }
    return darkest;
}

// Whether `upper` lies above `lower` on the screen.
bool stacked_above(const std::string& display, unsigned long upper, unsigned long lower) {
    const auto windows = ts::viewable_top_level_windows(display);
    const auto at = [&](unsigned long id) { return std::ranges::find(windows, id, &ts::TopLevelWindow::id); };
    return at(upper) != windows.end() && at(lower) != windows.end() && at(upper) > at(lower);
}

class SessionWindowPageOps : public ts::OpenedWindowTest {
protected:
    // The host on its own display, under the recorder's window.
    void start_recording_host() {
        ASSERT_TRUE(start_host_display());
        recorder = ts::XInputRecorder::open(host_display->display());
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(start_host());
    }

    // The next key press on the host's display that types something.
    std::optional<ts::XRecordedEvent> next_key() { return recorder->next(Kind::Key); }

    std::optional<ts::XInputRecorder> recorder;
};

TEST_F(SessionWindowPageOps, ThePageHearsWhenItTakesAndLosesTheKeyboardFocusAndOnlyThen) {
    ASSERT_TRUE(start_host());
    open_window();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ts::focus_window(xvfb->display(), window));

    ASSERT_EQ(ask_page("(() => { window.focusHeard = []; addEventListener('message', e => { const m = e.data;"
                       " if (m && m.type === 'feedback' && m.event === 'keyboard-focus') focusHeard.push(m.active); });"
                       " return true; })()"),
              "true");
    const auto heard = [&] { return ask_page("JSON.stringify(focusHeard)").value_or("(no answer)"); };
    // The settings panel stays open, so the page covers part of the window throughout.
    ASSERT_EQ(ask_page("(document.getElementById('btn-settings').click(), true)"), "true");
    ASSERT_TRUE(ts::eventually([&] { return ask_page("!document.getElementById('settings').hidden") == "true"; }));

    ASSERT_TRUE(page_action("{name: 'focusUi'}"));
    EXPECT_TRUE(ts::eventually([&] { return heard() == R"("[true]")"; })) << heard() << client_log();
    ASSERT_TRUE(page_action("{name: 'focusStream'}"));
    EXPECT_TRUE(ts::eventually([&] { return heard() == R"("[true,false]")"; })) << heard() << client_log();
    // The focus already with the window: nothing new, so the next change is the next thing heard.
    ASSERT_TRUE(page_action("{name: 'focusStream'}"));
    ASSERT_TRUE(page_action("{name: 'focusUi'}"));
    EXPECT_TRUE(ts::eventually([&] { return heard() == R"("[true,false,true]")"; })) << heard() << client_log();
}

TEST_F(SessionWindowPageOps, APageKeyCombinationReachesTheHostRemappedAsTypedKeysAre) {
    start_recording_host();
    ASSERT_FALSE(HasFatalFailure());
    save_client_settings(R"("swapCtrlCmd": true)");
    ASSERT_FALSE(HasFatalFailure());
    open_window();
    ASSERT_FALSE(HasFatalFailure());

    // Ctrl+A with Ctrl and Command exchanged: the host's A comes with its Super key, not with Control.
    ASSERT_TRUE(page_action("{name: 'keys', codes: ['ControlLeft', 'KeyA']}"));
    const auto pressed = next_key();
    ASSERT_TRUE(pressed) << client_log() << host_log();
    EXPECT_EQ(pressed->text, "a");
    EXPECT_EQ(pressed->modifiers & (ControlMask | Mod4Mask), unsigned{Mod4Mask}) << pressed->modifiers;
}

TEST_F(SessionWindowPageOps, ReleaseKeysLetsGoOfTheModifiersThePagePressedOnTheHost) {
    start_recording_host();
    ASSERT_FALSE(HasFatalFailure());
    open_window();
    ASSERT_FALSE(HasFatalFailure());

    // The page holds Shift down on the host: its A types a capital.
    ASSERT_TRUE(page_action("{name: 'input', input: {t: 'kd', code: 'ShiftLeft', key: ''}}"));
    ASSERT_TRUE(page_action("{name: 'keys', codes: ['KeyA']}"));
    const auto shifted = next_key();
    ASSERT_TRUE(shifted) << client_log() << host_log();
    EXPECT_EQ(shifted->text, "A");

    ASSERT_TRUE(page_action("{name: 'releaseKeys'}"));
    ASSERT_TRUE(page_action("{name: 'keys', codes: ['KeyB']}"));
    const auto after = next_key();
    ASSERT_TRUE(after) << client_log() << host_log();
    EXPECT_EQ(after->text, "b") << "Shift still held on the host";
    EXPECT_EQ(after->modifiers & ShiftMask, 0u);
}

// Both programs share the test's HOME, so the file the host saves lands in the test's Downloads.
TEST_F(SessionWindowPageOps, TheFileDialogOffersFilesToSendAndTheChosenFileReachesTheHost) {
    ASSERT_TRUE(start_host_display());
    ASSERT_TRUE(start_host());
    const auto chosen = folder.path() / "outbox" / "chosen.txt";
    std::filesystem::create_directories(chosen.parent_path());
    std::ofstream(chosen) << "sent through the file dialog\n";
    open_window();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(page_action("{name: 'chooseFiles'}"));
    unsigned long dialog = 0;
    ASSERT_TRUE(client->wait_until([&] { return (dialog = ts::find_top_level_window(xvfb->display(), kFileDialogTitle)) != 0; }))
        << client_log();

    // Once painted, the dialog takes keys: the path goes into its location field, and its Send button,
    // at the bottom right corner, takes it once offered.
    ASSERT_TRUE(client->wait_until([&] {
        const auto image = ts::read_window_image(xvfb->display(), dialog);
        return image && image->at(image->width - 50, image->height - 24) != image->at(image->width / 2, image->height / 2);
    })) << client_log();
    ASSERT_TRUE(ts::focus_window(xvfb->display(), dialog));
    // The page hands the keyboard to the picture meanwhile, as when its bar hides: the dialog stays in front.
    ASSERT_TRUE(page_action("{name: 'focusStream'}"));
    const std::string type = fmt::format("DISPLAY={} xdotool key --clearmodifiers ctrl+l sleep 2 key ctrl+a type --delay 100 '{}'"
                                         " >/dev/null 2>&1",
                                         xvfb->display(), chosen.string());
    ASSERT_EQ(std::system(type.c_str()), 0);
    EXPECT_TRUE(stacked_above(xvfb->display(), dialog, window)) << "the session window covers its own dialog";
    // Send is offered once the typed location has settled: its label inked as Cancel's beside it, the buttons
    // being of one width.
    std::optional<ts::WindowImage> image;
    ASSERT_TRUE(client->wait_until([&] {
        image = ts::read_window_image(xvfb->display(), dialog);
        if (!image) return false;
        const int send = darkest_near(*image, image->width - 50, image->height - 24);
        const int cancel = darkest_near(*image, image->width - 139, image->height - 24);
        return send - cancel < (3 * 255 - cancel) / 4;
    })) << "Send never offered" << client_log();
    ASSERT_TRUE(ts::click_in_window(xvfb->display(), dialog, image->width - 50, image->height - 24));
    ASSERT_TRUE(client->wait_until([&] { return ts::find_top_level_window(xvfb->display(), kFileDialogTitle) == 0; }))
        << client_log();

    const auto saved = folder.path() / "Downloads" / "Quillmarsh" / "chosen.txt";
    const auto text_of = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(client->wait_until([&] { return text_of(saved) == "sent through the file dialog\n"; }))
        << client_log() << host_log();
}

}  // namespace
}  // namespace quillmarsh
