#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"

// Tasks blocked in the websocket client are aborted while its operations complete on their own strand:
// every abort must leave nothing behind that later touches the aborted task (ASan watches).
namespace quillmarsh::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using Socket = beast::websocket::stream<beast::tcp_stream>;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Talks without pause on every websocket it accepts and never reads what it is sent, so a client's reads keep
// completing while its large writes block.
asio::awaitable<void> chatter(tcp::socket socket) {
    Socket ws(std::move(socket));
    auto [accept_error] = co_await ws.async_accept(kUseTuple);
    if (accept_error) co_return;
    const std::string tick = "tick";
    for (;;) {
        auto [error, size] = co_await ws.async_write(asio::buffer(tick), kUseTuple);
        if (error) co_return;
    }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
        if (error) co_return;
        asio::co_spawn(acceptor.get_executor(), chatter(std::move(socket)), asio::detached);
    }
}

class ChattyServer {
public:
    ChattyServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
                     // Listens but never accepts: the kernel completes the TCP handshake, the upgrade never.
                     mute_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept_loop(acceptor_), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ChattyServer() {
        io_.stop();
        thread_.join();
    }
    WebsocketUrl url() const { return {"ws", "127.0.0.1", acceptor_.local_endpoint().port(), "/"}; }
    WebsocketUrl mute_url() const { return {"ws", "127.0.0.1", mute_.local_endpoint().port(), "/"}; }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::acceptor mute_;
    std::thread thread_;
};

runtime::awaitable<void> read_on(std::shared_ptr<WebsocketConnection> connection) {
    for (;;) {
        auto message = co_await connection->read();
        if (!message || message->kind == WebsocketMessage::Kind::End) co_return;
    }
}

runtime::awaitable<void> write_on(std::shared_ptr<WebsocketConnection> connection) {
    const std::string large(1 << 20, 'x');
    for (;;) {
        auto written = co_await connection->write_text(large);
        if (!written) co_return;
    }
}

runtime::awaitable<void> connect_to(std::shared_ptr<WebsocketConnector> connector, WebsocketUrl url) {
    auto connection = co_await connector->connect(url);
    if (connection) co_await read_on(*connection);
}

// Cancelling one operation of a websocket ends the stream, so the other task on it may end on its own first.
runtime::awaitable<void> abort_after(runtime::JoinHandle<void> task, std::chrono::microseconds delay, bool may_end) {
    if (delay.count() > 0) co_await runtime::sleep(delay);
    task.abort();
    auto ended = co_await task.join();
    if (!may_end) {
        EXPECT_FALSE(ended.has_value());
    }
}

runtime::awaitable<void> abort_rounds(const ChattyServer& server) {
    std::shared_ptr<WebsocketConnector> connector = make_websocket_connector({});
    for (int round = 0; round < 60; ++round) {
        auto connection = co_await connector->connect(server.url());
        CO_ASSERT_TRUE(connection.has_value());
        const auto delay = std::chrono::microseconds((round * 37) % 400);
        auto reader = runtime::spawn(read_on(*connection));
        auto writer = runtime::spawn(write_on(*connection));
        auto opener = runtime::spawn(connect_to(connector, round % 2 ? server.mute_url() : server.url()));
        auto aborting_reader = runtime::spawn(abort_after(std::move(reader), delay, true));
        auto aborting_writer = runtime::spawn(abort_after(std::move(writer), delay, true));
        co_await abort_after(std::move(opener), delay / 2, false);
        if (round % 3 == 0) (*connection)->close();
        auto reader_done = co_await aborting_reader.join();
        auto writer_done = co_await aborting_writer.join();
        EXPECT_TRUE(reader_done && writer_done);
    }
}

TEST(WebsocketAbort, TasksAbortedInReadWriteAndConnectLeaveNothingBehind) {
    ChattyServer server;
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 4});
    rt.block_on(abort_rounds(server));
}

// Tasks still blocked in the client when the runtime goes are torn down with it.
runtime::awaitable<void> leave_blocked(const ChattyServer& server) {
    std::shared_ptr<WebsocketConnector> connector = make_websocket_connector({});
    auto connection = co_await connector->connect(server.url());
    CO_ASSERT_TRUE(connection.has_value());
    runtime::spawn(read_on(*connection)).detach();
    runtime::spawn(write_on(*connection)).detach();
    runtime::spawn(connect_to(connector, server.mute_url())).detach();
    co_await runtime::sleep(20ms);
}

TEST(WebsocketAbort, TasksBlockedInTheClientAreDroppedWithTheRuntime) {
    ChattyServer server;
    for (int round = 0; round < 10; ++round) {
        runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 4});
        rt.block_on(leave_blocked(server));
    }
}

}  // namespace
}  // namespace quillmarsh::realtime
