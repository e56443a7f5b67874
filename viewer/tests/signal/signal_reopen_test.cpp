#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/signal_reopen.hpp"

namespace quillmarsh::viewer::signal {
namespace {

using namespace std::chrono_literals;
using realtime::testing::FakeConnector;

grant::SessionGrant test_grant() {
    return grant::SessionGrant{.device_id = "d", .name = "Den", .session_id = "s1", .channel = "ch", .ticket = "tk",
                               .key = base64::encode(std::array<std::uint8_t, 32>{1}), .realtime_url = "https://rt.example",
                               .anon_key = "anon", .ice_servers = {{{"turn:t.example"}, "u", "c"}},
                               .platform = grant::HostPlatform::Linux};
}

SignalHandle test_handle() {
    return SignalHandle{test_grant(), std::make_shared<SharedCipher>(SignalCipher::create(test_grant()).value())};
}

TEST(SignalReopen, PreparesACopyOfTheGrantWithTheSameCipherOrNothing) {
    auto connector = std::make_shared<FakeConnector>();
    EXPECT_FALSE(prepare_signal_reopen(std::nullopt, connector));
    const SignalHandle handle = test_handle();
    const auto call = prepare_signal_reopen(handle, connector).value();
    EXPECT_EQ(call.grant, handle.grant);
    EXPECT_EQ(call.cipher.get(), handle.cipher.get());
    EXPECT_TRUE(connector->attempts.empty()) << "preparing starts nothing";
}

runtime::awaitable<void> reply_joined(std::shared_ptr<FakeConnector> connector, runtime::Duration after) {
    co_await runtime::sleep(after);
    connector->servers.at(0).send_text(R"({"event":"phx_reply","topic":"realtime:ch","payload":{"status":"ok"}})");
}

runtime::awaitable<void> reopen_scenario(std::shared_ptr<FakeConnector> connector, SignalHandle handle) {
    // A join answered within the limit: the new connection shares the cipher.
    auto replier = runtime::spawn(reply_joined(connector, 4s));
    auto reopening = reopen_signaling(prepare_signal_reopen(handle, connector).value());
    auto joined = co_await std::move(reopening);
    EXPECT_TRUE(joined) << joined.error().chain_text();
    if (joined) EXPECT_EQ(joined->cipher.get(), handle.cipher.get());

    // A service that accepts but does not answer within 5 s: the call is dropped whole.
    connector->servers.clear();
    const auto start = runtime::now();
    auto silent = reopen_signaling(prepare_signal_reopen(handle, connector).value());
    auto timed_out = co_await std::move(silent);
    EXPECT_EQ(runtime::now() - start, 5s);
    EXPECT_EQ(timed_out ? "" : timed_out.error().chain_text(), "timed out");
    EXPECT_NE(connector->servers.at(0).to_client.try_send(realtime::WebsocketMessage{}), runtime::TrySend::Sent)
        << "the abandoned connection is gone";

    // A connect that hangs is abandoned the same way.
    connector->mode = FakeConnector::Mode::Stall;
    auto stalled = reopen_signaling(prepare_signal_reopen(handle, connector).value());
    auto stall_outcome = co_await std::move(stalled);
    EXPECT_FALSE(stall_outcome);
}

TEST(SignalReopen, TheWholeCallHasFiveSeconds) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime runtime({.worker_threads = 0});
    auto connector = std::make_shared<FakeConnector>();
    runtime.block_on(reopen_scenario(connector, test_handle()));
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
