// quillmarsh-host run with its realtime channel through a TCP relay that resets the connection, as a
// proxy, a NAT that timed out or a backend that died with unread data does: the host logs the loss,
// lives on and joins its channel again after the first wait of its back-off, each time, and the stop
// event still ends it cleanly.

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <fmt/format.h>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/tcp_relay.hpp"

namespace quillmarsh {
namespace {

using test_support::eventually;

// The wait each "signaling error" line of the host's log gives, in order: "1s", "2s", ...
std::vector<std::string> retry_waits(const std::string& log) {
    constexpr std::string_view kError = "signaling error: ", kRetry = "; retrying in ";
    std::vector<std::string> waits;
    for (auto at = log.find(kError); at != std::string::npos; at = log.find(kError, at + kError.size())) {
        const auto line_end = log.find('\n', at);
        const auto retry = log.find(kRetry, at);
        if (retry == std::string::npos || retry > line_end) continue;
        auto end = retry + kRetry.size();
        while (end < log.size() && std::isalnum(static_cast<unsigned char>(log[end]))) ++end;
        waits.push_back(log.substr(retry + kRetry.size(), end - retry - kRetry.size()));
    }
    return waits;
}

class HostRealtimeReset : public test_support::LiveHostTest {
protected:
    // The development authority, which the shipped build trusts without a variable.
    local_backend::Options backend_options() const override { return {.development_authority = true}; }
};

TEST_F(HostRealtimeReset, TheHostLogsTheLossAndJoinsItsChannelAgain) {
    auto relay = test_support::TcpRelay::start("127.0.0.1", backend->realtime()->port());
    ASSERT_TRUE(relay) << relay.error().chain_text();
    auto realtime = backend->state().realtime();
    ASSERT_TRUE(realtime);
    backend->state().set_realtime(
        local_backend::RealtimeSettings{fmt::format("https://127.0.0.1:{}", (*relay)->port()), realtime->anon_key});
    auto device = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
    ASSERT_TRUE(device) << device.error().chain_text();
    const std::string topic = "realtime:" + device->signaling_channel;
    const std::string joined_line = "signaling channel joined: " + topic;
    auto& hub = backend->realtime()->hub();

    test_support::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"},
                                    test_support::environment_entries(environment));
    ASSERT_TRUE(eventually([&] { return hub.subscribers(topic) == 1u && host_log().find(joined_line) != std::string::npos; }))
        << "the host did not join its channel through the relay\n" << host_log();
    // A second reset of the rejoined channel waits as long as the first: a joined connection starts the
    // back-off over.
    const std::string lost_line = "signaling error: websocket read failed: ";
    for (std::size_t reset = 1; reset <= 2; ++reset) {
        const std::size_t connections_before = (*relay)->connections();
        (*relay)->reset_connections();
        EXPECT_TRUE(eventually([&] { return retry_waits(host_log()).size() >= reset; }))
            << "the host did not log reset " << reset << "\n" << host_log();
        EXPECT_TRUE(eventually([&] {
            return test_support::occurrences(host_log(), joined_line) > reset &&
                   (*relay)->connections() > connections_before && hub.subscribers(topic) == 1u;
        })) << "the host did not join its channel again after reset " << reset << "\n" << host_log();
    }
    EXPECT_NE(host_log().find(lost_line), std::string::npos) << "the reset was not met on a read\n" << host_log();
    EXPECT_EQ(retry_waits(host_log()), (std::vector<std::string>{"1s", "1s"})) << host_log();

    ASSERT_TRUE(eventually([&] { return test_support::set_host_stop_event(events.path()); }));
    auto ended = std::async(std::launch::async, [&] { return host.wait(); });
    if (ended.wait_for(quillmarsh::testing::kEventDeadline) != std::future_status::ready) {
        ::kill(host.pid(), SIGKILL);
        ADD_FAILURE() << "the stop event did not end the host";
    }
    EXPECT_EQ(ended.get(), 0) << "the host did not end cleanly\n" << host_log();
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
