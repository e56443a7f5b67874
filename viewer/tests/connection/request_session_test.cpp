#include <gtest/gtest.h>

#include "connection/request_session.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::connection {
namespace {

using namespace std::chrono_literals;
using realtime::testing::FakeConnector;
using session::testing::RecordingSink;
namespace pc = rtc::peer_connection;

const std::array<std::uint8_t, 32> kKey{5, 4, 3};

grant::SessionGrant test_grant() {
    return grant::SessionGrant{.device_id = "d1", .name = "Desk", .session_id = "s1", .channel = "ch", .ticket = "tk",
                               .key = base64::encode(kKey), .realtime_url = "https://rt.example", .anon_key = "anon"};
}

struct Attempt {
    std::shared_ptr<SessionHandle> handle;
    std::shared_ptr<RecordingSink> window = std::make_shared<RecordingSink>();
    std::shared_ptr<FakeConnector> connector = std::make_shared<FakeConnector>();
    std::shared_ptr<pc::FakePeerConnection> pc;
    bool disconnect_after_connect = false;

    explicit Attempt(std::optional<grant::SessionGrant> grant) : handle(std::make_shared<SessionHandle>(std::move(grant))) {}

    ConnectionTask task() {
        const std::uint64_t number = handle->attempt.fetch_add(1) + 1;
        auto options = session::testing::test_options();
        return ConnectionTask{.options = options,
                              .handle = handle,
                              .sink = std::make_shared<AttemptSink>(handle, window, number),
                              .window_sink = window,
                              .attempt = number,
                              .network = session::SessionNetwork{
                                  .connector = connector,
                                  .factory = pc::FakePeerConnection::factory([this](auto made) { pc = made; })}};
    }
};

runtime::awaitable<void> join_reply(std::shared_ptr<FakeConnector> connector, Attempt* attempt) {
    while (connector->servers.empty()) co_await runtime::sleep(1ms);
    connector->servers.at(0).send_text(R"({"event":"phx_reply","topic":"realtime:ch","payload":{"status":"ok"}})");
    if (attempt->disconnect_after_connect) attempt->handle->disconnect();
}

runtime::awaitable<void> run_attempt(Attempt* attempt) {
    runtime::spawn(join_reply(attempt->connector, attempt)).detach();
    auto running = request_session(attempt->task());
    co_await std::move(running);
    co_await runtime::sleep(100ms);
}

void run(Attempt& attempt) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(run_attempt(&attempt));
}

TEST(RequestSession, WithoutAGrantTheHostIsUnreachable) {
    log::Capture capture;
    Attempt attempt(std::nullopt);
    run(attempt);
    EXPECT_EQ(attempt.window->unreachable, std::vector<std::string>{"No computer to connect to"});
    EXPECT_TRUE(capture.contains("could not start the session: No computer to connect to"));
    EXPECT_TRUE(attempt.connector->attempts.empty());
}

TEST(RequestSession, AStartedSessionIsAttachedOrShutDown) {
    {
        Attempt attempt(test_grant());
        run(attempt);
        ASSERT_TRUE(attempt.pc);
        EXPECT_TRUE(attempt.window->unreachable.empty());
        EXPECT_FALSE(attempt.pc->closed());  // the handle keeps it
        attempt.handle->disconnect();
    }
    Attempt late(test_grant());
    late.disconnect_after_connect = true;
    run(late);
    ASSERT_TRUE(late.pc);
    EXPECT_TRUE(late.pc->closed());         // shut down at once: its loop ended with Closed
    EXPECT_TRUE(late.window->events.empty());  // and nothing reached the window
    EXPECT_TRUE(late.window->unreachable.empty());
}

}  // namespace
}  // namespace quillmarsh::viewer::connection
