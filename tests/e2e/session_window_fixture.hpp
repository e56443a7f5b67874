#pragma once

// quillmarsh-client's session window against a running quillmarsh-host: the headless viewer's set-up
// (live host, signed-in client, connect links, logs), a private Xvfb for the client's window, the
// client started on it and, where a test asks for it, the interface page it drives.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "session_window_client.hpp"

namespace quillmarsh::test_support {

class SessionWindowTest : public HeadlessViewerTest {
protected:
    // The client's display.
    static constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
    // The client's display size; a test of another screen says its own.
    virtual std::pair<int, int> client_screen() const { return {kScreenWidth, kScreenHeight}; }

    void SetUp() override {
        HeadlessViewerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto [width, height] = client_screen();
        if (auto display = Xvfb::start(width, height)) xvfb = std::make_unique<Xvfb>(std::move(*display));
        if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
        ::setenv("QUILLMARSH_DISABLE_HEVC", "1", 1);
    }

    // An Xvfb of the host's own, for the host started next: it captures it, or with `keep_synthetic`
    // only keeps its clipboard there. False when it did not start.
    bool start_host_display(bool keep_synthetic = false) {
        auto display = Xvfb::start(1280, 720);
        if (!display) return false;
        host_display = std::make_unique<Xvfb>(std::move(*display));
        if (!keep_synthetic) environment.erase("QUILLMARSH_SYNTHETIC");
        environment["DISPLAY"] = host_display->display();
        return true;
    }

    // The client's saved settings before it starts: `members` in the paired computer's entry, `after`
    // beside the viewers at the top level.
    void save_client_settings(const std::string& members, const std::string& after = "") {
        std::filesystem::create_directories(client_folder());
        ASSERT_TRUE(write_private_file(client_folder() / "client.json",
                                       fmt::format(R"({{"viewers": {{"{}": {{{}}}}}{}}})", device->id, members, after)));
    }

    // A paired host, running until the stop event is set.
    ChildProcess* start_host() {
        HeadlessViewerTest::start_host(QUILLMARSH_HOST_PROGRAM);
        return host.get();
    }

    // quillmarsh-client opening `link` in its session window on the client's display.
    SessionWindowClient start_client(const std::string& link, std::vector<std::string> extra_environment = {}) {
        return SessionWindowClient(xvfb->display(), link, std::move(extra_environment));
    }

    // The environment in which the client's session window loads the interface page from the backend
    // and answers the test's scripts on `page_socket`.
    std::vector<std::string> page_environment() const {
        return {"QUILLMARSH_TEST_UI_PAGE=" + backend->origin() + "/native-ui",
                "QUILLMARSH_TEST_UI_SOCKET=" + page_socket.string()};
    }
    // What a script run in the page gives back, as JSON; none when the page does not answer.
    std::optional<std::string> ask_page(const std::string& script) const { return test_support::ask_page(page_socket, script); }
    // The page sends the viewer one action, as its controls do.
    bool page_action(const std::string& action) const {
        return ask_page("(send({type: 'action', action: " + action + "}), true)") == "true";
    }

    // The client's window once the client says its first frame is on screen; 0 when either never came.
    unsigned long wait_for_first_frame(SessionWindowClient& client) {
        const auto on_screen = [&](unsigned long) { return client_log().find("first frame on screen") != std::string::npos; };
        return client.wait_for_window(on_screen);
    }

    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<Xvfb> host_display;
    std::filesystem::path page_socket = folder.path() / "ui.sock";
};

// The test's session windows, one at a time, on the paired host it starts; the host is stopped at the
// test's end.
class OpenedWindowTest : public SessionWindowTest {
protected:
    // A new client on a fresh connect link, with the interface page unless `page` is false; `window`
    // once its picture is on screen and input can go (with the page, once the page says connected).
    void open_window(bool page = true, std::vector<std::string> extra_environment = {}) {
        const std::string link = connect_link();
        ASSERT_FALSE(link.empty()) << "no connect link";
        if (page) {
            auto with_page = page_environment();
            extra_environment.insert(extra_environment.begin(), with_page.begin(), with_page.end());
        }
        client.emplace(xvfb->display(), link, std::move(extra_environment));
        window = client->wait_for_window([&](unsigned long) {
            // The client's log is one file for every client of the test.
            const std::string log = client_log();
            if (occurrences(log, "first frame on screen") <= windows_opened_ ||
                occurrences(log, "input transport ready") <= windows_opened_)
                return false;
            return !page || ask_page("document.getElementById('state-text').textContent") == R"("connected")";
        });
        ASSERT_NE(window, 0u) << client->output() << client_log() << host_log();
        ++windows_opened_;
    }

    void TearDown() override {
        if (client) client->kill();
        if (host) EXPECT_TRUE(eventually([&] { return set_host_stop_event(events.path()); }));
        SessionWindowTest::TearDown();
    }

    std::optional<SessionWindowClient> client;
    unsigned long window = 0;

private:
    std::size_t windows_opened_ = 0;
};

}  // namespace quillmarsh::test_support
