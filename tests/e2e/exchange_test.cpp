// Clipboard exchange end to end: quillmarsh-host on one private Xvfb and quillmarsh-client's session
// window on another, paired through the local backend. Text copied with xclip on either display
// appears on the other while the session window is active.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

// What `display`'s clipboard holds as text, read by another client; empty when nothing.
std::string clipboard_text(const std::string& display) {
    const std::string command = "DISPLAY=" + display + " timeout 5 xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// xclip owns `display`'s clipboard with the text until another client takes it.
bool copy_text(const std::string& display, const std::string& text) {
    const std::string command = "printf %s '" + text + "' | DISPLAY=" + display + " xclip -selection clipboard -i >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class ExchangeTest : public test_support::SessionWindowTest {};

TEST_F(ExchangeTest, TextCopiedOnEitherDisplayAppearsOnTheOther) {
    std::unique_ptr<test_support::Xvfb> host_display;
    if (auto display = test_support::Xvfb::start(1280, 720)) host_display = std::make_unique<test_support::Xvfb>(std::move(*display));
    ASSERT_TRUE(host_display);
    environment.erase("QUILLMARSH_SYNTHETIC");
    environment["DISPLAY"] = host_display->display();
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {link}, {"DISPLAY=" + xvfb->display()});
    std::string printed;
    const auto drain = [&] {
        while (auto line = client.read_line(1ms)) printed += *line + "\n";
    };
    unsigned long window = 0;
    ASSERT_TRUE(test_support::eventually(
        [&] {
            drain();
            window = test_support::find_top_level_window(xvfb->display(), "Quillmarsh");
            return window != 0 && client_log().find("first frame on screen") != std::string::npos;
        },
        20s))
        << printed << client_log();
    // No window manager here: the test gives the session window the keyboard focus itself.
    const std::string focus = fmt::format("DISPLAY={} xdotool windowfocus --sync {} >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(focus.c_str()), 0);

    ASSERT_TRUE(copy_text(xvfb->display(), "copied on the viewer"));
    EXPECT_TRUE(test_support::eventually(
        [&] {
            drain();
            return clipboard_text(host_display->display()) == "copied on the viewer";
        },
        15s))
        << printed << client_log() << host_log();

    ASSERT_TRUE(copy_text(host_display->display(), "copied on the host"));
    EXPECT_TRUE(test_support::eventually(
        [&] {
            drain();
            return clipboard_text(xvfb->display()) == "copied on the host";
        },
        15s))
        << printed << client_log() << host_log();
    EXPECT_NE(client_log().find("clipboard: here \u2192 host (text)"), std::string::npos) << client_log();
    EXPECT_NE(client_log().find("clipboard: host \u2192 here (text)"), std::string::npos) << client_log();

    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }, 5s));
}

}  // namespace
}  // namespace quillmarsh
