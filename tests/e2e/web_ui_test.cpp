// The session interface page end to end: quillmarsh-host on its synthetic picture (its clipboard on a
// private Xvfb of its own) and quillmarsh-client's session window on another, the page loaded from the
// local backend. The test reads where the page's controls are through the page's script socket and
// clicks and types into them with XTest, as a user would.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "part_files.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

// The panels' colour (the page's style sheet).
constexpr std::array<int, 3> kPanelColour{32, 64, 160};

std::string file_digest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return crypto::hex(crypto::sha256(crypto::as_bytes(bytes)));
}

// A file of `size` bytes that differ along it.
void write_pattern(const std::filesystem::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(path, std::ios::binary) << bytes;
}

class WebUiTest : public ts::SessionWindowTest {
protected:
    std::string text_of(const std::string& id) {
        return ask_page("document.getElementById('" + id + "').textContent").value_or("(no answer)");
    }
    // Every notice the page showed since `watch_notices`: they go after a few seconds.
    void watch_notices() {
        ASSERT_EQ(ask_page("(() => { window.seenNotices = []; new MutationObserver(records => { for (const r of records)"
                           " for (const n of r.addedNodes) seenNotices.push(n.textContent); })"
                           ".observe(document.getElementById('notices'), {childList: true}); return true; })()"),
                  "true");
    }
    bool notice_shown(const std::string& text) {
        return ask_page(fmt::format("seenNotices.includes(\"{}\")", text)) == "true";
    }
    std::string notices() { return ask_page("JSON.stringify(seenNotices)").value_or("(no answer)"); }
    // A click on the element with `id` where the page says it is.
    bool click(const std::string& id) {
        const auto centre = ts::element_centre(page_socket, id);
        return centre && ts::click_in_window(xvfb->display(), window_, centre->first, centre->second);
    }

    // The bar, as the shell's reveal command brings it (the top edge's dwell is the view test's).
    bool reveal_bar() {
        if (ask_page("(handlers.command({type: 'command', action: 'reveal'}), true)") != "true") return false;
        return ts::eventually([&] { return ask_page("!document.getElementById('toolbar').hidden") == "true"; });
    }
    bool click_in_menu(const std::string& menu, const std::string& id) {
        const auto at = [&](int x, int y) { return ts::click_in_window(xvfb->display(), window_, x, y); };
        const auto centre = ts::menu_item_centre(page_socket, menu, id, at);
        return centre && at(centre->first, centre->second);
    }

    unsigned long window_ = 0;
};

TEST_F(WebUiTest, ThePageShowsTheSessionAndItsControlsDriveIt) {
    // The picture stays synthetic; the display is the host's clipboard.
    ASSERT_TRUE(start_host_display(true));
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    auto client = start_client(link, page_environment());
    window_ = client.wait_for_window([&](unsigned long) { return client_log().find("session interface ready (") != std::string::npos; });
    ASSERT_NE(window_, 0u) << client.output() << client_log();
    EXPECT_NE(client_log().find("session interface: " + backend->origin()), std::string::npos) << client_log();
    ASSERT_TRUE(ts::focus_window(xvfb->display(), window_));

    watch_notices();

    // Connected, with frames counted. (The first attempt's notices may come before the page is ready to
    // hear them, and those are dropped: "Connected" is checked on the reconnect below.)
    EXPECT_TRUE(ts::eventually([&] { return text_of("state-text") == R"("connected")"; })) << text_of("state-text") << client_log();
    EXPECT_TRUE(ts::eventually(
        [&] {
            const std::string fps = text_of("stat-fps");
            return fps.size() > 2 && std::atof(fps.c_str() + 1) > 0;
        }))
        << text_of("stat-fps");

    // The bar's colour at its left end, once the top edge brought it, the host's picture outside it.
    ASSERT_TRUE(reveal_bar()) << client_log();
    ASSERT_TRUE(click("menu-connection"));  // an open menu keeps the bar
    const auto bar_left = ask_page("Math.round(document.getElementById('toolbar').getBoundingClientRect().left)");
    ASSERT_TRUE(bar_left);
    const int bar_x = std::atoi(bar_left->c_str()) + 2;
    std::optional<ts::WindowImage> image;
    const bool drawn = ts::eventually(
        [&] {
            image = ts::read_window_image(xvfb->display(), window_);
            if (!image || image->at(bar_x, 2) != kPanelColour) return false;
            const auto below = image->at(image->width / 2, image->height / 2);
            return below != kPanelColour && below != std::array<int, 3>{0, 0, 0};
        });
    const auto png = std::filesystem::current_path() / "web_ui_session_window.png";
    if (image) {
        EXPECT_TRUE(ts::save_png(*image, png));
    }
    EXPECT_TRUE(drawn) << "image: " << png;

    // 480p from the settings: the notice, the host's resize and the stream's height.
    ASSERT_TRUE(click("menu-connection"));
    ASSERT_TRUE(reveal_bar());
    ASSERT_TRUE(click("btn-settings"));
    ASSERT_TRUE(ts::eventually([&] { return ts::element_centre(page_socket, "setting-resolution").has_value(); }));
    // The settings list scrolls inside its panel: the field is brought into the panel's view first.
    ASSERT_EQ(ask_page("document.getElementById('setting-resolution').scrollIntoView({block: 'center'}) ?? true"), "true");
    ASSERT_TRUE(click("setting-resolution"));
    ASSERT_TRUE(ts::eventually([&] { return ask_page("document.activeElement.id") == R"("setting-resolution")"; }))
        << ask_page("document.activeElement.id").value_or("(no answer)");
    // Picked from the keyboard: the choice list the click opened closed again (it holds the keyboard until it
    // has handled Escape), then 4 for 480p.
    auto keyboard = ts::XTestDriver::open(xvfb->display());
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->tap("Escape"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(keyboard->tap("4"));
    EXPECT_TRUE(ts::eventually([&] { return ask_page("document.getElementById('setting-resolution').value") == R"("480")"; }))
        << ask_page("document.getElementById('setting-resolution').value").value_or("(no answer)");
    EXPECT_TRUE(ts::eventually([&] { return notice_shown("Resolution: 480p"); })) << notices();
    EXPECT_TRUE(ts::eventually([&] { return host_log().find("viewer changes the stream size") != std::string::npos; }))
        << host_log();
    EXPECT_TRUE(ts::eventually(
        [&] {
            const std::string height = text_of("stat-height");
            const int rows = height.size() > 2 ? std::atoi(height.c_str() + 1) : 0;
            return rows > 0 && rows <= 480;
        }))
        << text_of("stat-height");

    // A file copied on the host is offered, and Receive brings it here.
    const auto offered = folder.path() / "offered" / "report.bin";
    std::filesystem::create_directories(offered.parent_path());
    write_pattern(offered, 4 * 1024 * 1024);
    const std::string copy = fmt::format("printf 'file://{}\\r\\n' | DISPLAY={} xclip -selection clipboard -t text/uri-list -i",
                                         offered.string(), host_display->display());
    ASSERT_EQ(std::system(copy.c_str()), 0);
    EXPECT_TRUE(ts::eventually(
        [&] { return notice_shown("1 file copied on the remote computer. Choose Receive in Settings → Clipboard & Files."); }))
        << notices() << client_log() << host_log();
    ASSERT_TRUE(click_in_menu("menu-files", "btn-receive-all"));
    const auto received = folder.path() / "Downloads" / "Quillmarsh" / "report.bin";
    EXPECT_TRUE(ts::arrives_while_moving(client, received.parent_path(),
                                         [&] { return text_of("transfer-status") == R"("Saved 1 file to Downloads/Quillmarsh.")"; }))
        << ask_page("JSON.stringify(state.transfer)").value_or("") << client_log() << host_log();
    ASSERT_TRUE(std::filesystem::exists(received)) << client_log();
    EXPECT_EQ(file_digest(received), file_digest(offered));
    for (const auto& entry : std::filesystem::directory_iterator(received.parent_path()))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();

    // Disconnect ends the session with its notice.
    ASSERT_TRUE(click_in_menu("menu-connection", "btn-disconnect"));
    EXPECT_TRUE(ts::eventually([&] { return text_of("state-text") == R"("closed")"; })) << text_of("state-text");
    EXPECT_TRUE(ts::eventually([&] { return notice_shown("Disconnected"); })) << notices();
    EXPECT_TRUE(ts::eventually([&] { return host_log().find("viewer left") != std::string::npos; })) << host_log();

    // Reconnect, with a grant of its own, connects again and says so.
    ASSERT_TRUE(click_in_menu("menu-connection", "btn-reconnect"));
    EXPECT_TRUE(ts::eventually([&] { return notice_shown("Connected"); })) << notices() << client_log();
    EXPECT_TRUE(ts::eventually([&] { return text_of("state-text") == R"("connected")"; })) << text_of("state-text");

    client.kill();
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

}  // namespace
}  // namespace quillmarsh
