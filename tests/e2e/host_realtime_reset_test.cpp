// quillmarsh-host run with its realtime channel through a TCP relay that resets the connection, as a
// proxy, a NAT that timed out or a backend that died with unread data does: the host logs the loss,
// lives on and joins its channel again, and the stop event still ends it cleanly.

#include <gtest/gtest.h>

#include <future>
#include <string>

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
    const std::size_t connections_before = (*relay)->connections();

    (*relay)->reset_connections();
    const std::string lost_line = "signaling error: websocket read failed: ";
    EXPECT_TRUE(eventually([&] { return host_log().find(lost_line) != std::string::npos; }))
        << "the host did not log the reset\n" << host_log();
    EXPECT_TRUE(eventually([&] {
        const std::string log = host_log();
        const auto lost = log.find(lost_line);
        return lost != std::string::npos && log.find(joined_line, lost) != std::string::npos &&
               (*relay)->connections() > connections_before && hub.subscribers(topic) == 1u;
    })) << "the host did not join its channel again\n" << host_log();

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
