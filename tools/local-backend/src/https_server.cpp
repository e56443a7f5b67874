#include "https_server.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace quillmarsh::local_backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint64_t kMaxRequestBody = 1 << 20;
constexpr auto kIdleLimit = std::chrono::seconds(60);
// Longer than any client's limit; the server's stop ends it sooner.
constexpr auto kStallFor = std::chrono::minutes(10);

Request to_request(http::request<http::string_body>&& message) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    return request;
}

http::response<http::string_body> to_message(const Response& response, unsigned version, bool keep_alive) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), version};
    message.set(http::field::server, "quillmarsh-local-backend");
    message.set(http::field::content_type, response.content_type);
    for (const auto& [name, value] : response.headers) message.set(name, value);
    message.body() = response.body;
    message.keep_alive(keep_alive);
    message.prepare_payload();
    return message;
}

}  // namespace

struct HttpsServer::Impl {
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    ssl::context tls{ssl::context::tls_server};
    std::optional<tcp::acceptor> acceptor{std::in_place, *io};
    Handle handle;
    std::uint16_t port = 0;
    std::thread thread;
    bool stopped = false;

    ~Impl() {
        stop();
        // The acceptor and the connections' coroutine frames go before the io_context's services.
        acceptor.reset();
        io.reset();
    }

    void stop() {
        if (stopped) return;
        stopped = true;
        io->stop();
        if (thread.joinable()) thread.join();
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [error, socket] = co_await acceptor->async_accept(kUseTuple);
            if (error == asio::error::operation_aborted) co_return;
            if (error) continue;
            asio::co_spawn(*io, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
        beast::get_lowest_layer(stream).expires_after(kIdleLimit);
        if (auto [error] = co_await stream.async_handshake(ssl::stream_base::server, kUseTuple); error) co_return;
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(kMaxRequestBody);
            beast::get_lowest_layer(stream).expires_after(kIdleLimit);
            if (auto [error, size] = co_await http::async_read(stream, buffer, parser, kUseTuple); error) co_return;
            auto message = parser.release();
            const unsigned version = message.version();
            const bool keep_alive = message.keep_alive();
            Response response = handle(to_request(std::move(message)));
            if (response.delivery == Response::Delivery::Close) co_return;
            if (response.delivery == Response::Delivery::Stall) {
                beast::get_lowest_layer(stream).expires_never();
                asio::steady_timer timer(*io, kStallFor);
                co_await timer.async_wait(kUseTuple);
                co_return;
            }
            auto reply = to_message(response, version, keep_alive);
            if (auto [error, size] = co_await http::async_write(stream, reply, kUseTuple); error) co_return;
            if (!keep_alive) break;
        }
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
        co_await stream.async_shutdown(kUseTuple);
    }
};

HttpsServer::HttpsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpsServer::~HttpsServer() = default;

Result<std::unique_ptr<HttpsServer>> HttpsServer::start(const std::string& address, std::uint16_t port,
                                                        const TestAuthority& authority, Handle handle) {
    auto impl = std::make_unique<Impl>();
    impl->handle = std::move(handle);
    boost::system::error_code error;
    impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl->tls.use_certificate_chain(asio::buffer(authority.server_certificate_pem), error);
    if (!error) impl->tls.use_private_key(asio::buffer(authority.server_key_pem), ssl::context::pem, error);
    if (error) return fail(Error(error.message()).context("could not load the server certificate"));

    auto ip = asio::ip::make_address(address, error);
    if (error) return fail(Error(error.message()).context(fmt::format("could not read the address {}", address)));
    tcp::endpoint endpoint(ip, port);
    impl->acceptor->open(endpoint.protocol(), error);
    if (!error) impl->acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) impl->acceptor->bind(endpoint, error);
    if (!error) impl->acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) return fail(Error(error.message()).context(fmt::format("could not listen on {}:{}", address, port)));

    impl->port = impl->acceptor->local_endpoint().port();
    asio::co_spawn(*impl->io, impl->accept_loop(), asio::detached);
    impl->thread = std::thread([io = impl->io.get()] { io->run(); });
    return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(impl)));
}

std::uint16_t HttpsServer::port() const { return impl_->port; }

void HttpsServer::stop() { impl_->stop(); }

}  // namespace quillmarsh::local_backend
