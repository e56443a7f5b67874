#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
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
#include "quillmarsh/runtime/testing/eventually.hpp"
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

// Accepts the upgrade, then neither reads nor writes, with a small receive buffer: a client's large write
// fills the sockets and waits there.
class DeafServer {
public:
    DeafServer() : acceptor_(io_) {
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::receive_buffer_size(64 * 1024));  // accepted sockets inherit it
        acceptor_.bind(endpoint);
        acceptor_.listen();
        asio::co_spawn(io_, hold_each(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~DeafServer() {
        io_.stop();
        thread_.join();
    }
    WebsocketUrl url() const { return {"ws", "127.0.0.1", acceptor_.local_endpoint().port(), "/"}; }

private:
    asio::awaitable<void> hold_each() {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(kUseTuple);
            if (error) co_return;
            auto ws = std::make_unique<Socket>(std::move(socket));
            auto [accept_error] = co_await ws->async_accept(kUseTuple);
            if (!accept_error) held_.push_back(std::move(ws));
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<std::unique_ptr<Socket>> held_;  // only the server's thread touches it
    std::thread thread_;
};

runtime::awaitable<void> write_one(std::shared_ptr<WebsocketConnection> connection, std::size_t size) {
    (void)co_await connection->write_text(std::string(size, 'x'));
}

// Until the sockets are full each frame of a write completes at once, so an abort may land between a frame
// and the next; the write must end all the same, though the rest of it would wait for good.
runtime::awaitable<void> abort_filling_writes(const DeafServer& server) {
    std::shared_ptr<WebsocketConnector> connector = make_websocket_connector({.idle_limit = std::nullopt});
    constexpr std::size_t kFarMoreThanTheSocketsHold = 16 << 20;
    for (int turns = 0; turns < 40; ++turns) {
        auto connection = co_await connector->connect(server.url());
        CO_ASSERT_TRUE(connection.has_value());
        auto writer = runtime::spawn(write_one(*connection, kFarMoreThanTheSocketsHold));
        for (int turn = 0; turn < turns; ++turn) co_await runtime::yield_now();
        writer.abort();
        if (!co_await runtime::testing::co_eventually([&] { return writer.is_finished(); }, 0ms)) {
            ADD_FAILURE() << "a write aborted after " << turns << " turns never ended";
            co_return;
        }
    }
}

TEST(WebsocketAbort, AWriteAbortedWhileFillingTheSocketsEnds) {
    DeafServer server;
    // One thread runs every step, so each run interleaves the abort and the frames alike.
    runtime::Runtime rt(runtime::RuntimeOptions{.worker_threads = 0});
    rt.block_on(abort_filling_writes(server));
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
