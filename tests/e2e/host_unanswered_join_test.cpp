// quillmarsh-host run against a realtime server that accepts its websocket and never answers the
// join, while viewers' hellos make it answer far more envelopes than its outbound queue holds: the
// host drops each one with its warning instead of holding them for a join that never comes, and
// Ctrl-C still ends it cleanly.

#include <gtest/gtest.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"

namespace quillmarsh {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using test_support::ViewerGrant;
namespace signal = records::signal;

// Well beyond the 64 envelopes the signaling task's queue holds.
constexpr int kHellos = 80;
// Nearly the longest lead the host accepts, so that a slow run still finds every ticket good.
constexpr std::chrono::seconds kTicketLifetime{110};
constexpr std::string_view kDropLine = "dropping signal sent before the channel was joined";
constexpr std::string_view kHeartbeatReply =
    R"({"event":"phx_reply","payload":{"response":{},"status":"ok"},"ref":null,"topic":"phoenix"})";

// A plain-websocket realtime server on loopback that answers heartbeats, as the service does, and
// never the join; on the first join it pushes the frames it was given.
class UnansweringRealtimeServer {
public:
    UnansweringRealtimeServer() {
        asio::co_spawn(io_, serve(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~UnansweringRealtimeServer() {
        io_.stop();
        thread_.join();
    }
    UnansweringRealtimeServer(const UnansweringRealtimeServer&) = delete;
    UnansweringRealtimeServer& operator=(const UnansweringRealtimeServer&) = delete;

    std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
    void push_on_join(std::vector<std::string> frames) {
        const std::lock_guard lock(mutex_);
        frames_ = std::move(frames);
    }
    int joins() const { return joins_.load(); }

private:
    asio::awaitable<void> serve() {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error) co_return;
            asio::co_spawn(io_, talk(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> talk(tcp::socket socket) {
        websocket::stream<tcp::socket> ws(std::move(socket));
        auto [accept_error] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
        if (accept_error) co_return;
        for (;;) {
            beast::flat_buffer buffer;
            auto [read_error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (read_error) co_return;
            const std::string text = beast::buffers_to_string(buffer.data());
            if (text.find(R"("event":"heartbeat")") != std::string::npos) {
                auto [write_error, written] = co_await ws.async_write(asio::buffer(kHeartbeatReply), asio::as_tuple(asio::use_awaitable));
                if (write_error) co_return;
                continue;
            }
            if (text.find(R"("event":"phx_join")") == std::string::npos) continue;
            if (joins_.fetch_add(1) != 0) continue;
            std::vector<std::string> frames;
            {
                const std::lock_guard lock(mutex_);
                frames = frames_;
            }
            for (const auto& frame : frames) {
                auto [write_error, written] = co_await ws.async_write(asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
                if (write_error) co_return;
            }
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    const std::uint16_t port_ = acceptor_.local_endpoint().port();
    std::mutex mutex_;
    std::vector<std::string> frames_;
    std::atomic<int> joins_{0};
    std::thread thread_;
};

// The realtime broadcast that carries `envelope` on `topic`, as the service relays a viewer's.
std::string broadcast_frame(const std::string& topic, json::Value envelope) {
    json::Value payload;
    payload.set("event", json::Value("signal"));
    payload.set("payload", std::move(envelope));
    payload.set("type", json::Value("broadcast"));
    json::Value frame;
    frame.set("event", json::Value("broadcast"));
    frame.set("payload", std::move(payload));
    frame.set("ref", json::Value());
    frame.set("topic", json::Value(topic));
    return json::to_sorted_text(frame);
}

using HostUnansweredJoin = test_support::LiveHostTest;

TEST_F(HostUnansweredJoin, DropsWhatItCannotSendAndEndsOnCtrlC) {
    UnansweringRealtimeServer server;
    auto realtime = backend->state().realtime();
    ASSERT_TRUE(realtime);
    backend->state().set_realtime(local_backend::RealtimeSettings{server.url(), realtime->anon_key});
    auto device = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
    ASSERT_TRUE(device) << device.error().chain_text();
    const std::string topic = "realtime:" + device->signaling_channel;
    // Each hello after the first replaces the session of the one before: the host answers with a bye
    // or, when a set-up fails, a busy.
    std::vector<std::string> frames;
    for (int i = 0; i < kHellos; ++i) {
        auto grant = ViewerGrant::issue(*backend, *device, fmt::format("viewer-{}", i), kTicketLifetime);
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto hello = grant->seal(signal::Hello{.from = "viewer", .session_id = grant->session_id,
                                               .caps = test_support::TestViewerOptions{}.caps}, 1);
        ASSERT_TRUE(hello) << hello.error().chain_text();
        frames.push_back(broadcast_frame(topic, std::move(*hello)));
    }
    server.push_on_join(std::move(frames));

    test_support::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"},
                                    test_support::environment_entries(environment));
    EXPECT_TRUE(test_support::eventually([&] { return test_support::occurrences(host_log(), kDropLine) >= kHellos - 1; }))
        << "the host did not drop the envelopes it could not send\n" << host_log();
    EXPECT_EQ(host_log().find("signaling channel joined"), std::string::npos) << host_log();

    ASSERT_GT(host.pid(), 0);  // a signal to pid 0 or -1 would reach the test's own processes
    ::kill(host.pid(), SIGINT);
    auto ended = std::async(std::launch::async, [&] { return host.wait(); });
    if (ended.wait_for(quillmarsh::testing::kEventDeadline) != std::future_status::ready) {
        ::kill(host.pid(), SIGKILL);
        ADD_FAILURE() << "Ctrl-C did not end the host\n" << host_log();
    }
    EXPECT_EQ(ended.get(), 0) << "the host did not end cleanly\n" << host_log();
    EXPECT_EQ(server.joins(), 1) << "the host left a connection whose join was unanswered\n" << host_log();
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
