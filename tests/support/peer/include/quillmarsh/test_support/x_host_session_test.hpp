#pragma once

// quillmarsh-host run against the local backend on a private Xvfb, with a viewer on our peer
// connection whose channels are open: the set-up of the tests that watch what the host does to its
// X display (input reaching it, the server going away under it).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh::test_support {

class XHostSessionTest : public LiveHostTest {
protected:
    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto started = Xvfb::start(1280, 720);
        ASSERT_TRUE(started) << "no Xvfb";
        xvfb.emplace(std::move(*started));
        environment["DISPLAY"] = xvfb->display();
    }

    // The host captures a real X desktop of this size instead of its synthetic picture.
    void capture_x_desktop(int width, int height) {
        xvfb.reset();
        auto started = Xvfb::start(width, height);
        ASSERT_TRUE(started) << "no Xvfb";
        xvfb.emplace(std::move(*started));
        environment["DISPLAY"] = xvfb->display();
        environment["QUILLMARSH_SYNTHETIC"] = std::nullopt;
    }

    void TearDown() override {
        if (viewer) (void)viewer->send(viewer->bye());
        if (host) {
            eventually([&] { return set_host_stop_event(events.path()); }, std::chrono::seconds(5));
            host.reset();
        }
        viewer.reset();
    }

    // A viewer of session `session_id` on the running host, with its channels open.
    void connect_viewer(const std::string& session_id) {
        auto grant = ViewerGrant::issue(*backend, *device, session_id);
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto joined = TestViewer::join(std::move(*grant));
        ASSERT_TRUE(joined) << joined.error().chain_text();
        viewer = std::move(*joined);
        ASSERT_TRUE(viewer->offer());
        ASSERT_TRUE(viewer->wait_channels_open(std::chrono::seconds(20))) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
    }

    // The viewer's next control message of type `Message` that `wanted` accepts, the others passed
    // over; none within 40 s (a guard against hanging, never a measurement).
    template <class Message, class Wanted>
    std::optional<Message> next_control(Wanted wanted) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < limit) {
            auto text = viewer->next_message("control", std::chrono::seconds(1));
            if (!text) continue;
            auto message = records::deserialize_control_message(*text, json::kViewer);
            if (!message) continue;
            if (auto* found = std::get_if<Message>(&*message); found && wanted(*found)) return *found;
        }
        return std::nullopt;
    }

    std::optional<Xvfb> xvfb;
    std::unique_ptr<TestViewer> viewer;
};

}  // namespace quillmarsh::test_support
