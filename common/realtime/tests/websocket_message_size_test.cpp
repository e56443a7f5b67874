#include <gtest/gtest.h>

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

// Messages over the client's longest are read to their end and dropped; the connection and the
// messages after them go on.
namespace quillmarsh::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kLongest = 160'000;

struct Sent {
    std::size_t size;
    bool kept;
};
// In order, each a text of `size` bytes whose first byte names its place.
const std::vector<Sent> kSent = {
    {kLongest, true}, {kLongest + 1, false}, {3 << 20, false}, {10, true}, {kLongest + 70'000, false}, {1, true},
};

std::string text_of(std::size_t place, std::size_t size) { return std::string(size, static_cast<char>('a' + place)); }

asio::awaitable<void> send_all(tcp::acceptor& acceptor) {
    auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
    if (error) co_return;
    beast::websocket::stream<beast::tcp_stream> ws(std::move(socket));
    // Frames of 16 KiB, so long messages come in many pieces.
    ws.auto_fragment(true);
    ws.write_buffer_bytes(16 * 1024);
    if (auto [accept_error] = co_await ws.async_accept(kUseTuple); accept_error) co_return;
    for (std::size_t i = 0; i < kSent.size(); ++i) {
        const std::string text = text_of(i, kSent[i].size);
        if (auto [write_error, size] = co_await ws.async_write(asio::buffer(text), kUseTuple); write_error) co_return;
    }
    co_await ws.async_close(beast::websocket::close_code::normal, kUseTuple);
}

runtime::awaitable<void> read_all(WebsocketUrl url) {
    std::shared_ptr<WebsocketConnector> connector = make_websocket_connector({.idle_limit = std::nullopt, .longest_message = kLongest});
    auto connection = co_await connector->connect(url);
    CO_ASSERT_TRUE(connection.has_value());
    for (std::size_t i = 0; i < kSent.size(); ++i) {
        if (!kSent[i].kept) continue;
        auto message = co_await (*connection)->read();
        CO_ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->kind, WebsocketMessage::Kind::Text) << i;
        EXPECT_EQ(message->data.size(), kSent[i].size) << i;
        EXPECT_EQ(message->data == text_of(i, kSent[i].size), true) << i;
    }
    auto last = co_await (*connection)->read();
    CO_ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->kind, WebsocketMessage::Kind::Close);
}

TEST(WebsocketMessageSize, LongerMessagesAreDroppedWholeAndTheConnectionGoesOn) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::co_spawn(io, send_all(acceptor), asio::detached);
    std::thread server([&] { io.run(); });
    {
        runtime::Runtime runtime;
        runtime.block_on(read_all({"ws", "127.0.0.1", acceptor.local_endpoint().port(), "/"}));
    }
    io.stop();
    server.join();
}

}  // namespace
}  // namespace quillmarsh::realtime
