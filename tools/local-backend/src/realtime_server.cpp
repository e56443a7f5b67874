#include "quillmarsh/local_backend/realtime_server.hpp"

#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "listener.hpp"

namespace quillmarsh::local_backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kWebsocketPath = "/realtime/v1/websocket";
constexpr auto kRequestTimeLimit = std::chrono::seconds(10);

// What drop_connections needs of a connection, whatever its stream.
class Droppable {
public:
    virtual ~Droppable() = default;
    virtual void drop() = 0;
};

template <class Stream>
class Connection final : public Droppable, public std::enable_shared_from_this<Connection<Stream>> {
public:
    explicit Connection(Stream stream) : ws_(std::move(stream)), wake_(ws_.get_executor()) {}

    void drop() override {
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // Called on the server's thread only.
    void push(std::string text) {
        outgoing_.push_back(std::move(text));
        wake_.cancel();
    }

    asio::awaitable<void> run(http::request<http::string_body> request, RealtimeHub& hub) {
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        if (auto [error] = co_await ws_.async_accept(request, kUseTuple); error) co_return;
        std::weak_ptr<Connection> weak = this->shared_from_this();
        const auto client = hub.attach([weak, executor = ws_.get_executor()](std::string text) {
            asio::post(executor, [weak, text = std::move(text)]() mutable {
                if (auto self = weak.lock()) self->push(std::move(text));
            });
        });
        asio::co_spawn(ws_.get_executor(), write_loop(this->shared_from_this()), asio::detached);
        beast::flat_buffer buffer;
        for (;;) {
            auto [error, size] = co_await ws_.async_read(buffer, kUseTuple);
            if (error) break;
            if (ws_.got_text()) hub.handle_text(client, beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
        }
        hub.detach(client);
        closed_ = true;
        wake_.cancel();
    }

private:
    static asio::awaitable<void> write_loop(std::shared_ptr<Connection> self) {
        while (!self->closed_) {
            if (self->outgoing_.empty()) {
                self->wake_.expires_at(asio::steady_timer::time_point::max());
                co_await self->wake_.async_wait(kUseTuple);
                continue;
            }
            std::string text = std::move(self->outgoing_.front());
            self->outgoing_.pop_front();
            self->ws_.text(true);
            if (auto [error, size] = co_await self->ws_.async_write(asio::buffer(text), kUseTuple); error) co_return;
        }
    }

    websocket::stream<Stream> ws_;
    asio::steady_timer wake_;
    std::deque<std::string> outgoing_;
    bool closed_ = false;
};

}  // namespace

struct RealtimeServer::Impl {
    RealtimeServerOptions options;
    std::optional<ssl::context> tls;
    RealtimeHub hub;
    mutable std::mutex connections_mutex;
    std::uint64_t next_connection = 1;
    std::map<std::uint64_t, std::weak_ptr<Droppable>> live;
    std::unique_ptr<Listener> listener;  // last: its connections use the members above

    asio::awaitable<void> serve(tcp::socket socket) {
        if (!tls) {
            co_await serve_http(beast::tcp_stream(std::move(socket)));
            co_return;
        }
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
        beast::get_lowest_layer(stream).expires_after(kRequestTimeLimit);
        if (auto [error] = co_await stream.async_handshake(ssl::stream_base::server, kUseTuple); error) co_return;
        co_await serve_http(std::move(stream));
    }

    template <class Stream>
    asio::awaitable<void> serve_http(Stream stream) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::get_lowest_layer(stream).expires_after(kRequestTimeLimit);
        if (auto [error, size] = co_await http::async_read(stream, buffer, request, kUseTuple); error) co_return;
        const std::string_view target = request.target();
        if (!websocket::is_upgrade(request) || target.substr(0, target.find('?')) != kWebsocketPath) {
            http::response<http::string_body> response{http::status::not_found, request.version()};
            response.set(http::field::content_type, "text/plain");
            response.body() = "not found\n";
            response.prepare_payload();
            co_await http::async_write(stream, response, kUseTuple);
            co_return;
        }
        auto connection = std::make_shared<Connection<Stream>>(std::move(stream));
        const std::uint64_t id = remember(connection);
        co_await connection->run(std::move(request), hub);
        forget(id);
    }

    std::uint64_t remember(const std::shared_ptr<Droppable>& connection) {
        std::lock_guard lock(connections_mutex);
        live.emplace(next_connection, connection);
        return next_connection++;
    }

    void forget(std::uint64_t id) {
        std::lock_guard lock(connections_mutex);
        live.erase(id);
    }

    void drop_all() {
        std::lock_guard lock(connections_mutex);
        for (auto& [id, weak] : live) {
            if (auto connection = weak.lock()) connection->drop();
        }
    }
};

RealtimeServer::RealtimeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RealtimeServer::~RealtimeServer() = default;

Result<std::unique_ptr<RealtimeServer>> RealtimeServer::start(RealtimeServerOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->hub.set_access_token(impl->options.anon_key);
    if (impl->options.certificate_pem && impl->options.key_pem) {
        impl->tls.emplace(ssl::context::tls_server);
        if (auto loaded = load_server_certificate(*impl->tls, *impl->options.certificate_pem, *impl->options.key_pem,
                                                  "the realtime server's");
            !loaded) {
            return fail(loaded.error());
        }
    }
    auto listener = Listener::start(impl->options.address, impl->options.port, [impl = impl.get()](tcp::socket socket) {
        return impl->serve(std::move(socket));
    });
    if (!listener) return fail(listener.error());
    impl->listener = std::move(*listener);
    return std::unique_ptr<RealtimeServer>(new RealtimeServer(std::move(impl)));
}

std::uint16_t RealtimeServer::port() const { return impl_->listener->port(); }

std::string RealtimeServer::url() const {
    const bool v6 = impl_->options.address.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}", impl_->tls ? "https" : "http", v6 ? "[" : "", impl_->options.address,
                       v6 ? "]" : "", impl_->listener->port());
}

RealtimeHub& RealtimeServer::hub() { return impl_->hub; }

std::size_t RealtimeServer::connections() const {
    std::lock_guard lock(impl_->connections_mutex);
    return impl_->live.size();
}

void RealtimeServer::drop_connections() {
    asio::post(impl_->listener->io(), [impl = impl_.get()] { impl->drop_all(); });
}

void RealtimeServer::stop() { impl_->listener->stop(); }

}  // namespace quillmarsh::local_backend
