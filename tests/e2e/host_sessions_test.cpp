// quillmarsh-host meets the test viewer for several sessions in a row: once idle after the last, it
// runs no more threads than it did idle after the first, so no session leaves a thread behind.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/viewer_sessions.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

constexpr int kSessions = 6;

using HostSessions = ts::LiveHostTest;

TEST_F(HostSessions, AnIdleHostKeepsNoThreadOfItsEndedSessions) {
    auto device = ts::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
    ASSERT_TRUE(device) << device.error().chain_text();
    ts::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"}, ts::environment_entries(environment));
    ASSERT_TRUE(ts::eventually([&] { return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; }))
        << "the host did not join its channel";

    auto first = ts::run_viewer_session(*backend, *device, "sessions-1", folder.path() / "host.log");
    ASSERT_TRUE(first) << first.error().chain_text();
    // Past the blocking pool's keep-alive: its idle threads have gone by then.
    auto after_one = ts::settled_figures(host.pid(), 12s, 60s);
    ASSERT_TRUE(after_one) << after_one.error().chain_text();
    const auto names_after_one = ts::thread_names(host.pid());

    for (int i = 2; i <= kSessions; ++i) {
        auto ran = ts::run_viewer_session(*backend, *device, fmt::format("sessions-{}", i), folder.path() / "host.log");
        ASSERT_TRUE(ran) << "session " << i << ": " << ran.error().chain_text();
    }
    EXPECT_TRUE(ts::eventually([&] {
        auto now = ts::process_figures(host.pid());
        return now && now->threads <= after_one->threads;
    })) << fmt::format("threads idle after one session: {}\nafter {}: {}", fmt::join(names_after_one, " "), kSessions,
                       fmt::join(ts::thread_names(host.pid()), " "));

    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
    EXPECT_EQ(host.wait(), 0) << ts::file_text(folder.path() / "host.log");
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
