#pragma once

// LiveHostTest with the test viewer connected to the real host: the host started, the viewer's offer
// answered and its channels open, and at the end the viewer's bye and the host's clean stop.

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"

namespace quillmarsh::test_support {

class StreamingViewerTest : public LiveHostTest {
protected:
    // Starts `program` as the host and connects `viewer` for `session_id`; a fatal failure where it cannot.
    void connect_viewer(const std::filesystem::path& program, std::string session_id, TestViewerOptions options = {}) {
        start_host(program);
        if (HasFatalFailure()) return;
        auto grant = ViewerGrant::issue(*backend, *device, std::move(session_id));
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto joined = TestViewer::join(std::move(*grant), std::move(options));
        ASSERT_TRUE(joined) << joined.error().chain_text();
        viewer = std::move(*joined);
        ASSERT_TRUE(viewer->offer());
        ASSERT_TRUE(viewer->wait_channels_open(quillmarsh::testing::kEventDeadline)) << fmt::format("{}", fmt::join(viewer->errors(), "; "));
    }

    // The viewer says bye; once the host logged it left, the host is stopped and its sanitizers reported nothing.
    void leave_and_stop_host() {
        ASSERT_TRUE(viewer->send(viewer->bye()));
        EXPECT_TRUE(eventually([&] { return host_log().find("viewer left") != std::string::npos; })) << host_log();
        stop_host();
        EXPECT_EQ(host_sanitizer_reports(), "");
    }

    std::unique_ptr<TestViewer> viewer;
};

}  // namespace quillmarsh::test_support
