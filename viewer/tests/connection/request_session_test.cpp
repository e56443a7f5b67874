#include <gtest/gtest.h>

#include <cerrno>

#include "connection/request_session.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::connection {
namespace {

using namespace std::chrono_literals;
using session::testing::RecordingSink;

ports::SessionGrant desk() { return ports::SessionGrant{.device_id = "d1", .name = "Desk", .session_id = "s1"}; }

// What the window's handle or the task did to the session, kept past the session's own end.
struct SessionEnd {
    bool exchange_closed = false, stopped = false;
};

struct StubSession final : ports::Session {
    explicit StubSession(std::shared_ptr<SessionEnd> end) : end_(std::move(end)) {}
    void close_exchange() override { end_->exchange_closed = true; }
    void stop() override { end_->stopped = true; }
    std::shared_ptr<SessionEnd> end_;
};

// The window's side of one attempt, with the session's start replaced.
struct Attempt {
    ports::SessionHandle handle;
    std::shared_ptr<RecordingSink> window = std::make_shared<RecordingSink>();
    int connects = 0;
    std::optional<Error> connect_error;
    std::function<void(ports::SessionHandle&)> while_connecting = [](ports::SessionHandle&) {};
    std::shared_ptr<SessionEnd> session;

    explicit Attempt(std::optional<ports::SessionGrant> grant, ports::SessionHandle::ReconnectGrant reconnect = {})
        : handle(std::move(grant), std::move(reconnect)) {}

    ConnectionTask task() {
        auto begun = handle.begin_attempt({}, true);
        const std::uint64_t number = begun ? begun->first : handle.generation();
        ports::ConnectSession connect = [this](const ports::SessionGrant&, const ports::ConnectOptions&,
                                               std::shared_ptr<ports::SessionSink>) { return start(); };
        return ConnectionTask{.handle = handle, .connect = std::move(connect), .window_sink = window, .attempt = number};
    }

    runtime::awaitable<Result<std::unique_ptr<ports::Session>>> start() {
        ++connects;
        co_await runtime::sleep(10ms);
        while_connecting(handle);
        if (connect_error) co_return fail(*connect_error);
        session = std::make_shared<SessionEnd>();
        co_return std::unique_ptr<ports::Session>(std::make_unique<StubSession>(session));
    }
};

void run(Attempt& attempt) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(request_session(attempt.task()));
}

TEST(RequestSession, AFailedStartReachesTheWindowAsOneLineOfText) {
    struct Case {
        const char* name;
        bool grant;
        std::optional<Error> error;
        std::string text;
    };
    const Case cases[] = {
        {"no computer", false, std::nullopt, "No computer to connect to"},
        {"signalling refused", true,
         Error::from_errno(ECONNREFUSED).context("could not open the realtime channel"),
         "could not open the realtime channel: connection refused (os error 111)"},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        Attempt attempt(c.grant ? std::optional(desk()) : std::nullopt);
        attempt.connect_error = c.error;
        run(attempt);
        EXPECT_EQ(attempt.window->unreachable, std::vector<std::string>{c.text}) << c.name;
        EXPECT_TRUE(capture.contains("could not start the session: " + c.text)) << c.name;
    }
}

TEST(RequestSession, AGrantFailureAfterTheUserDisconnectedIsLoggedButNotShown) {
    log::Capture capture;
    ports::SessionHandle* handle = nullptr;
    Attempt attempt(desk(), [&handle](const ports::SessionGrant&) -> Result<ports::SessionGrant> {
        handle->disconnect();
        return fail("Sign in to Quillmarsh again to reconnect to this computer");
    });
    handle = &attempt.handle;
    (void)attempt.handle.take_connect_target();  // the first attempt's grant is used
    run(attempt);
    EXPECT_TRUE(attempt.window->unreachable.empty());
    EXPECT_TRUE(capture.contains("could not start the session: Sign in to Quillmarsh again to reconnect to this computer"));
    EXPECT_EQ(attempt.connects, 0);
}

TEST(RequestSession, AnAttemptMadeStaleBeforeItsSessionIsBuiltOpensNothing) {
    ports::SessionHandle* handle = nullptr;
    Attempt attempt(desk(), [&handle](const ports::SessionGrant& previous) -> Result<ports::SessionGrant> {
        handle->disconnect();
        return previous;
    });
    handle = &attempt.handle;
    (void)attempt.handle.take_connect_target();
    run(attempt);
    EXPECT_EQ(attempt.connects, 0);
    EXPECT_TRUE(attempt.window->unreachable.empty());
}

TEST(RequestSession, ABuiltSessionIsAttachedOrEndedWhenTheAttemptWentStale) {
    struct Case {
        const char* name;
        bool disconnect_while_connecting;
    };
    for (const Case c : {Case{"current", false}, Case{"stale", true}}) {
        Attempt attempt(desk());
        if (c.disconnect_while_connecting) attempt.while_connecting = [](ports::SessionHandle& h) { h.disconnect(); };
        run(attempt);
        ASSERT_NE(attempt.session, nullptr) << c.name;
        EXPECT_EQ(attempt.handle.snapshot() != nullptr, !c.disconnect_while_connecting) << c.name;
        EXPECT_EQ(attempt.session->stopped, c.disconnect_while_connecting) << c.name;
        EXPECT_EQ(attempt.session->exchange_closed, c.disconnect_while_connecting) << c.name;
        EXPECT_TRUE(attempt.window->unreachable.empty()) << c.name;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::connection
