#include "turn_tunnel/relay_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "quillmarsh/runtime/clock.hpp"
#include "turn_tunnel/recent_requests.hpp"
#include "turn_tunnel/turn_framing.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

namespace asio = boost::asio;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

bool closed_by_server(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

template <class Stream>
runtime::awaitable<Result<void>> server_to_peer(Stream& stream, rtc::net::SocketAddress peer, std::shared_ptr<TunnelSocket> socket) {
    StreamParser parser;
    for (;;) {
        auto space = parser.read_space();
        auto buffer = asio::buffer(space.data(), space.size());
        auto [ec, n] = co_await stream.async_read_some(buffer, kUseTuple);
        parser.commit(n);
        for (;;) {
            auto next = parser.next_message();
            if (!next) co_return fail(std::move(next.error()));
            if (!*next) break;
            socket->send_to(**next, peer);
        }
        if (closed_by_server(ec) || (!ec && n == 0)) co_return Result<void>{};
        if (ec) co_return fail(ec.message());
    }
}

template <class Stream>
runtime::awaitable<Result<void>> peer_to_server(Stream& stream, runtime::Receiver<Frame> frames) {
    RecentRequests recent;
    std::vector<std::uint8_t> batch;
    for (;;) {
        auto first = co_await frames.recv();
        if (!first) co_return Result<void>{};
        batch.clear();
        const auto now = runtime::now();
        for (std::optional<Frame> frame = std::move(first); frame; frame = frames.try_recv()) {
            if (recent.admit(*frame, now)) batch.insert(batch.end(), frame->begin(), frame->end());
        }
        if (batch.empty()) continue;
        auto buffer = asio::buffer(batch);
        auto [ec, n] = co_await asio::async_write(stream, buffer, kUseTuple);
        if (ec) co_return fail(ec.message());
    }
}

}  // namespace

template <class Stream>
runtime::awaitable<Result<void>> pump_relay_stream(Stream& stream, rtc::net::SocketAddress peer,
                                                   std::shared_ptr<TunnelSocket> socket, runtime::Receiver<Frame> frames) {
    auto executor = co_await asio::this_coro::executor;
    // Both halves on the task's strand: a TLS stream takes one operation of each direction at a time.
    auto reading = asio::co_spawn(executor, server_to_peer(stream, peer, std::move(socket)), asio::deferred);
    auto writing = asio::co_spawn(executor, peer_to_server(stream, std::move(frames)), asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(reading), std::move(writing));
    auto [order, read_error, read_result, write_error, write_result] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::deferred);
    const bool read_first = order[0] == 0;
    auto& error = read_first ? read_error : write_error;
    if (error) std::rethrow_exception(error);
    co_return read_first ? std::move(read_result) : std::move(write_result);
}

template runtime::awaitable<Result<void>> pump_relay_stream<TcpStream>(TcpStream&, rtc::net::SocketAddress,
                                                                       std::shared_ptr<TunnelSocket>, runtime::Receiver<Frame>);
template runtime::awaitable<Result<void>> pump_relay_stream<TlsStream>(TlsStream&, rtc::net::SocketAddress,
                                                                       std::shared_ptr<TunnelSocket>, runtime::Receiver<Frame>);

}  // namespace quillmarsh::viewer::turn_tunnel
