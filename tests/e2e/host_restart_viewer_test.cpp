// quillmarsh-client --headless streaming from quillmarsh-host run, and the host going away under it:
// stopped in order (its stop event), the viewer is told and says the host ended the session; killed
// and started again at once, the viewer learns that the host no longer holds its session instead of
// retrying its ICE restart for the whole give-up time, and a new connection reaches the new host.
// The seconds each step took are printed for the record; the verdicts come from what the viewer said.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A headless viewer of one connect link, with what it printed.
struct Viewer {
    test_support::ChildProcess process;
    std::string printed;

    explicit Viewer(const std::string& link)
        : process(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "3600", link}) {}

    std::optional<std::string> next_line(std::chrono::milliseconds patience) {
        auto line = process.read_line(patience);
        if (line) printed += *line + "\n";
        return line;
    }

    // Until a statistics line shows pictures; false when the viewer ended or the wait ran out first.
    bool wait_for_pictures() {
        for (const auto until = Clock::now() + quillmarsh::testing::kEventDeadline; Clock::now() < until;) {
            auto line = next_line(1s);
            if (!line && process.output_ended()) return false;
            const auto stats = line ? test_support::headless_stats(*line) : std::nullopt;
            if (stats && stats->fps > 0) return true;
        }
        return false;
    }

    // The end reason the viewer printed; none when it did not end within the wait.
    std::optional<std::string> wait_for_end() {
        for (const auto until = Clock::now() + quillmarsh::testing::kEventDeadline; Clock::now() < until;) {
            auto line = next_line(500ms);
            if (line && line->starts_with("ended: ")) return line->substr(7);
            if (!line && process.output_ended()) return std::nullopt;
        }
        return std::nullopt;
    }

    int finish() {
        while (next_line(quillmarsh::testing::kEventDeadline)) {
        }
        return process.wait();
    }
};

class HostRestart : public test_support::HeadlessViewerTest {
protected:
    bool host_joined() const {
        return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u;
    }
};

TEST_F(HostRestart, AHostStoppedInOrderTellsItsViewerThatItEndedTheSession) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    Viewer viewer(connect_link());
    ASSERT_TRUE(viewer.wait_for_pictures()) << viewer.printed << client_log();

    ASSERT_TRUE(quillmarsh::testing::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
    const auto stopped_at = Clock::now();
    const auto reason = viewer.wait_for_end();
    const double ended_after = seconds_since(stopped_at);
    std::printf("host stopped in order: the viewer ended after %.1f s: %s\n", ended_after, reason.value_or("-").c_str());
    const int exit_code = viewer.finish();
    EXPECT_EQ(host->wait(), 0) << host_log();

    EXPECT_EQ(reason, "The host ended the session") << viewer.printed << client_log() << host_log();
    EXPECT_EQ(viewer.printed.find("Reconnecting"), std::string::npos) << viewer.printed;
    EXPECT_EQ(exit_code, 0) << viewer.printed;
    const std::string log = host_log();
    EXPECT_NE(log.find("shutting down"), std::string::npos) << log;
}

TEST_F(HostRestart, AViewerOfAHostKilledAndStartedAgainLearnsItsSessionIsGoneAndReachesTheNewHost) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    Viewer viewer(connect_link());
    ASSERT_TRUE(viewer.wait_for_pictures()) << viewer.printed << client_log();

    const auto killed_at = Clock::now();
    ::kill(host->pid(), SIGKILL);
    host->wait();
    host = std::make_unique<test_support::ChildProcess>(QUILLMARSH_HOST_PROGRAM, std::vector<std::string>{"run", "--background"},
                                                        test_support::environment_entries(environment));
    ASSERT_TRUE(quillmarsh::testing::eventually([&] { return host_joined(); })) << host_log();
    std::printf("the new host joined its channel %.1f s after the kill\n", seconds_since(killed_at));

    const auto reason = viewer.wait_for_end();
    const double ended_after = seconds_since(killed_at);
    std::printf("host killed and back: the viewer ended after %.1f s: %s\n", ended_after, reason.value_or("-").c_str());
    // The session ended for a failure, so a script sees one.
    EXPECT_EQ(viewer.finish(), 1) << viewer.printed;
    EXPECT_NE(viewer.process.error_output().find("Error: the session ended: Connection closed"), std::string::npos)
        << viewer.process.error_output();
    ASSERT_TRUE(reason.has_value()) << viewer.printed << client_log();
    EXPECT_NE(viewer.printed.find("Reconnecting"), std::string::npos) << viewer.printed;
    EXPECT_EQ(*reason, "Connection closed: the host did not answer the reconnect (it may have restarted)")
        << viewer.printed << client_log() << host_log();

    // The user's reconnect: a new connection to the new host.
    Viewer again(connect_link());
    const auto reconnect_at = Clock::now();
    const bool pictures = again.wait_for_pictures();
    std::printf("the reconnect showed pictures after %.1f s; %.1f s after the kill\n", seconds_since(reconnect_at),
                seconds_since(killed_at));
    ::kill(again.process.pid(), SIGINT);
    EXPECT_EQ(again.finish(), 0) << again.printed;
    EXPECT_TRUE(pictures) << again.printed << client_log() << host_log();
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
