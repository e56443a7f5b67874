#include "https_server.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "listener.hpp"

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
    ssl::context tls{ssl::context::tls_server};
    Handle handle;
    std::unique_ptr<Listener> listener;  // last: its connections use the members above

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
                asio::steady_timer timer(stream.get_executor(), kStallFor);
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
    if (auto loaded = load_server_certificate(impl->tls, authority.server_certificate_pem, authority.server_key_pem,
                                              "the server");
        !loaded) {
        return fail(loaded.error());
    }
    auto listener = Listener::start(address, port, [impl = impl.get()](tcp::socket socket) {
        return impl->serve(std::move(socket));
    });
    if (!listener) return fail(listener.error());
    impl->listener = std::move(*listener);
    return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(impl)));
}

std::uint16_t HttpsServer::port() const { return impl_->listener->port(); }

void HttpsServer::stop() { impl_->listener->stop(); }

}  // namespace quillmarsh::local_backend
