#include "support/fake_turn_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "quillmarsh/runtime/join_set.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::ip::tcp;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

template <class Stream>
runtime::awaitable<void> serve(Stream& stream, int index, std::shared_ptr<FakeTurnRecord> record, const FakeTurnOptions& options) {
    std::vector<std::uint8_t> buffer(65536);
    bool first = true;
    for (;;) {
        auto space = asio::buffer(buffer);
        auto [ec, n] = co_await stream.async_read_some(space, kUseTuple);
        if (ec || n == 0) break;
        {
            std::lock_guard lock(record->mutex);
            auto& got = record->received[static_cast<std::size_t>(index)];
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (first && !options.first_reply.empty()) {
            for (const auto& chunk : options.first_reply) {
                auto out = asio::buffer(chunk);
                auto [write_error, written] = co_await asio::async_write(stream, out, kUseTuple);
                if (write_error) co_return;
                co_await runtime::yield_now();
            }
        } else if (options.echo) {
            auto out = asio::buffer(buffer.data(), n);
            auto [write_error, written] = co_await asio::async_write(stream, out, kUseTuple);
            if (write_error) break;
        }
        if (options.close_after_first_read) break;
        first = false;
    }
    std::lock_guard lock(record->mutex);
    record->closed.push_back(index);
}

runtime::awaitable<void> connection(tcp::socket socket, int index, std::shared_ptr<FakeTurnRecord> record,
                                    std::shared_ptr<ssl::context> tls, FakeTurnOptions options) {
    if (!tls) co_return co_await serve(socket, index, record, options);
    ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    if (options.stall_handshake) {
        co_await runtime::sleep(std::chrono::hours(1));
        co_return;
    }
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kUseTuple);
    if (ec) co_return;
    co_await serve(stream, index, record, options);
}

runtime::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<FakeTurnRecord> record,
                                     std::shared_ptr<ssl::context> tls, FakeTurnOptions options) {
    runtime::JoinSet<void> connections;
    for (;;) {
        auto [ec, socket] = co_await acceptor->async_accept(kUseTuple);
        if (ec) co_return;
        int index = 0;
        {
            std::lock_guard lock(record->mutex);
            index = record->accepted++;
            record->received.emplace_back();
        }
        connections.spawn(connection(std::move(socket), index, record, tls, options));
    }
}

}  // namespace

FakeTurnServer::FakeTurnServer(const asio::any_io_executor& executor, FakeTurnOptions options)
    : record_(std::make_shared<FakeTurnRecord>()) {
    auto acceptor = std::make_shared<tcp::acceptor>(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = acceptor->local_endpoint().port();
    std::shared_ptr<ssl::context> tls;
    if (options.tls) {
        tls = std::make_shared<ssl::context>(ssl::context::tls_server);
        tls->use_certificate_chain(asio::buffer(options.tls->first));
        tls->use_private_key(asio::buffer(options.tls->second), ssl::context::pem);
    }
    task_ = runtime::spawn(accept_loop(std::move(acceptor), record_, std::move(tls), std::move(options)));
}

FakeTurnServer::~FakeTurnServer() { task_.abort(); }

int FakeTurnServer::accepted() const {
    std::lock_guard lock(record_->mutex);
    return record_->accepted;
}

int FakeTurnServer::closed() const {
    std::lock_guard lock(record_->mutex);
    return static_cast<int>(record_->closed.size());
}

int FakeTurnServer::first_closed() const {
    std::lock_guard lock(record_->mutex);
    return record_->closed.empty() ? -1 : record_->closed.front();
}

std::vector<std::uint8_t> FakeTurnServer::received(int connection) const {
    std::lock_guard lock(record_->mutex);
    if (connection >= static_cast<int>(record_->received.size())) return {};
    return record_->received[static_cast<std::size_t>(connection)];
}

}  // namespace quillmarsh::viewer::test
