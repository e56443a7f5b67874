#include "quillmarsh/realtime/websocket.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/ssl.h>

#include "quillmarsh/realtime/root_certificates.hpp"

namespace quillmarsh::realtime {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadPiece = 64 * 1024;

Error client_error(const boost::system::error_code& error) { return Error(error.message()); }

void close_socket(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// Closes the socket an operation works on when its task is aborted. Beast's composed operations drop a
// cancellation that lands between two of their steps (a frame written, its completion still queued) and
// go on to the next step, which may wait on the socket for good; a closed socket ends every step.
// Only the connection's strand touches it.
struct StreamEnd {
    std::move_only_function<void()> close;  // empty while there is no socket yet
};

// An operation on the connection's strand, run for a task on another strand. It owns its cancellation
// signal (only the strand touches it), and the task resumes only once the operation ended: an abort
// cancels the operation and waits for it, so nothing of it outlives the task's frames.
struct StrandOperation {
    asio::cancellation_signal signal;
    bool ended = false;
};

template <class T>
struct StartOnStrand {
    Strand strand;
    std::shared_ptr<StreamEnd> stream_end;

    template <class Handler>
    void operator()(Handler handler, asio::awaitable<T> operation) const {
        auto state = std::make_shared<StrandOperation>();
        auto caller_slot = asio::get_associated_cancellation_slot(handler);
        if (caller_slot.is_connected()) {
            caller_slot.assign([state, strand = strand, stream_end = stream_end](asio::cancellation_type type) {
                asio::post(strand, [state, stream_end, type] {
                    if (state->ended) return;
                    state->signal.emit(type);
                    if ((type & asio::cancellation_type::terminal) != asio::cancellation_type::none && stream_end->close) {
                        stream_end->close();
                    }
                });
            });
        }
        auto slot = state->signal.slot();
        asio::co_spawn(strand, std::move(operation),
                       asio::bind_cancellation_slot(slot, Finish<Handler>{state, std::move(handler), caller_slot}));
    }

    // Runs on the strand when the operation ended, and resumes the task on its own executor.
    template <class Handler>
    struct Finish {
        std::shared_ptr<StrandOperation> state;
        Handler handler;
        asio::cancellation_slot caller_slot;

        void operator()(std::exception_ptr error, T result) {
            state->ended = true;
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, Resume{std::move(handler), caller_slot, error, std::move(result)});
        }
    };

    template <class Handler>
    struct Resume {
        Handler handler;
        asio::cancellation_slot caller_slot;
        std::exception_ptr error;
        T result;

        void operator()() {
            // The caller's slot belongs to the task's executor, where this runs.
            if (caller_slot.is_connected()) caller_slot.clear();
            std::move(handler)(error, std::move(result));
        }
    };
};

template <class T>
asio::awaitable<T> on_strand(Strand strand, asio::awaitable<T> operation, std::shared_ptr<StreamEnd> stream_end) {
    auto initiation = StartOnStrand<T>{std::move(strand), std::move(stream_end)};
    T result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
        std::move(initiation), asio::use_awaitable, std::move(operation));
    // An aborted task stops at this wait, as at any other of the runtime's.
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return result;
}

// Every operation on the stream runs on the connection's strand, whichever task asks for it.
template <class Stream>
class BeastConnection final : public WebsocketConnection,
                              public std::enable_shared_from_this<BeastConnection<Stream>> {
public:
    BeastConnection(std::unique_ptr<websocket::stream<Stream>> ws, std::shared_ptr<ssl::context> context, Strand strand,
                    const WebsocketSettings& settings)
        : context_(std::move(context)), ws_(std::move(ws)), strand_(std::move(strand)),
          longest_message_(settings.longest_message) {
        beast::get_lowest_layer(*ws_).expires_never();
        const auto idle_limit = settings.idle_limit;
        ws_->set_option(websocket::stream_base::timeout{
            .handshake_timeout = kConnectTimeLimit,
            .idle_timeout = idle_limit ? beast::websocket::stream_base::duration(*idle_limit) : websocket::stream_base::none(),
            .keep_alive_pings = false});
        ws_->read_message_max(0);  // no limit: longer messages are read in pieces and dropped
        ws_->text(true);
    }

    asio::awaitable<Result<void>> write_text(std::string text) override {
        auto operation = write_on_strand(this->shared_from_this(), std::move(text));
        co_return co_await on_strand(strand_, std::move(operation), stream_end());
    }

    asio::awaitable<Result<WebsocketMessage>> read() override {
        auto operation = read_on_strand(this->shared_from_this());
        co_return co_await on_strand(strand_, std::move(operation), stream_end());
    }

    void close() override {
        asio::dispatch(strand_, [self = this->shared_from_this()] { close_socket(self->socket()); });
    }

private:
    tcp::socket& socket() { return beast::get_lowest_layer(*ws_).socket(); }

    // An aborted read or write ends the connection, as the stream could not go on after it anyway.
    std::shared_ptr<StreamEnd> stream_end() {
        auto end = std::make_shared<StreamEnd>();
        end->close = [self = this->shared_from_this()] { close_socket(self->socket()); };
        return end;
    }

    // The operations hold the connection, which may be dropped while they are cancelled.
    static asio::awaitable<Result<void>> write_on_strand(std::shared_ptr<BeastConnection> self, std::string text) {
        auto [error, size] = co_await self->ws_->async_write(asio::buffer(text), kUseTuple);
        if (error) co_return fail(client_error(error));
        co_return Result<void>{};
    }

    // The next message no longer than the longest kept; longer ones are read to their end and dropped.
    static asio::awaitable<Result<WebsocketMessage>> read_on_strand(std::shared_ptr<BeastConnection> self) {
        for (;;) {
            std::string data;
            bool dropped = false;
            do {
                beast::flat_buffer buffer;
                auto [error, size] = co_await self->ws_->async_read_some(buffer, kReadPiece, kUseTuple);
                if (error == websocket::error::closed) co_return WebsocketMessage{.kind = WebsocketMessage::Kind::Close};
                if (error == asio::error::eof || error == ssl::error::stream_truncated) co_return WebsocketMessage{};
                if (error) co_return fail(client_error(error));
                if (dropped) continue;
                data += beast::buffers_to_string(buffer.data());
                if (data.size() > self->longest_message_) {
                    dropped = true;
                    std::string().swap(data);
                }
            } while (!self->ws_->is_message_done());
            if (dropped) continue;
            co_return WebsocketMessage{.kind = self->ws_->got_text() ? WebsocketMessage::Kind::Text : WebsocketMessage::Kind::Binary,
                                       .data = std::move(data)};
        }
    }

    std::shared_ptr<ssl::context> context_;  // a TLS stream must not outlive its context
    std::unique_ptr<websocket::stream<Stream>> ws_;
    Strand strand_;
    std::size_t longest_message_;
};

bool is_ip_literal(const std::string& host) {
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

std::string host_header(const WebsocketUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return fmt::format("{}{}{}:{}", v6 ? "[" : "", url.host, v6 ? "]" : "", url.port);
}

class BeastConnector final : public WebsocketConnector {
public:
    explicit BeastConnector(WebsocketSettings settings) : settings_(std::move(settings)) {}

    asio::awaitable<Result<std::shared_ptr<WebsocketConnection>>> connect(const WebsocketUrl& url) override {
        if (url.scheme != "ws" && url.scheme != "wss") co_return fail(fmt::format("unsupported URL scheme {}", url.scheme));
        Strand strand = asio::make_strand(co_await asio::this_coro::executor);
        auto stream_end = std::make_shared<StreamEnd>();
        auto operation = connect_on_strand(settings_, url, strand, stream_end);
        co_return co_await on_strand(strand, std::move(operation), std::move(stream_end));
    }

private:
    // Lets an abort close the socket being opened, for as long as the connect holds it.
    class SocketUnderway {
    public:
        explicit SocketUnderway(std::shared_ptr<StreamEnd> end) : end_(std::move(end)) {}
        SocketUnderway(const SocketUnderway&) = delete;
        SocketUnderway& operator=(const SocketUnderway&) = delete;
        ~SocketUnderway() { end_->close = nullptr; }
        void hold(tcp::socket& socket) {
            end_->close = [&socket] { close_socket(socket); };
        }

    private:
        std::shared_ptr<StreamEnd> end_;
    };

    // Takes copies: the connector may go while a connect is cancelled.
    static asio::awaitable<Result<std::shared_ptr<WebsocketConnection>>> connect_on_strand(
        WebsocketSettings settings, WebsocketUrl url, Strand strand, std::shared_ptr<StreamEnd> stream_end) {
        // Declared before the stream, so the abort lets go of the socket before it goes.
        SocketUnderway underway(std::move(stream_end));
        tcp::resolver resolver(strand);
        auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, std::to_string(url.port), kUseTuple);
        if (resolve_error) {
            co_return fail(client_error(resolve_error).context(fmt::format("could not resolve {}", url.host)));
        }
        if (url.scheme == "ws") {
            auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(strand);
            underway.hold(beast::get_lowest_layer(*ws).socket());
            beast::get_lowest_layer(*ws).expires_after(kConnectTimeLimit);
            auto [error, endpoint] = co_await beast::get_lowest_layer(*ws).async_connect(endpoints, kUseTuple);
            if (error) co_return fail(client_error(error));
            co_return co_await handshake(std::move(ws), url, nullptr, std::move(strand), settings);
        }
        auto context = tls_context(settings, url.host);
        if (!context) co_return fail(std::move(context.error()));
        auto ws = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(strand, **context);
        underway.hold(beast::get_lowest_layer(*ws).socket());
        beast::get_lowest_layer(*ws).expires_after(kConnectTimeLimit);
        auto [error, endpoint] = co_await beast::get_lowest_layer(*ws).async_connect(endpoints, kUseTuple);
        if (error) co_return fail(client_error(error));
        if (!is_ip_literal(url.host) && !SSL_set_tlsext_host_name(ws->next_layer().native_handle(), url.host.c_str())) {
            co_return fail("could not set the TLS server name");
        }
        auto [tls_error] = co_await ws->next_layer().async_handshake(ssl::stream_base::client, kUseTuple);
        if (tls_error) co_return fail(client_error(tls_error).context("TLS handshake failed"));
        co_return co_await handshake(std::move(ws), url, std::move(*context), std::move(strand), settings);
    }

    static Result<std::shared_ptr<ssl::context>> tls_context(const WebsocketSettings& settings, const std::string& host) {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        boost::system::error_code error;
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                                 ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1, error);
        const auto roots = builtin_root_certificates();
        context->add_certificate_authority(asio::buffer(roots.data(), roots.size()), error);
        if (error) return fail(client_error(error).context("could not load the built-in root certificates"));
        if (!settings.extra_root_certificates.empty()) {
            context->add_certificate_authority(asio::buffer(settings.extra_root_certificates), error);
            if (error) return fail(client_error(error).context("could not load the extra root certificates"));
        }
        context->set_verify_mode(ssl::verify_peer, error);
        if (!error) context->set_verify_callback(ssl::host_name_verification(host), error);
        if (error) return fail(client_error(error));
        return context;
    }

    template <class Stream>
    static asio::awaitable<Result<std::shared_ptr<WebsocketConnection>>> handshake(
        std::unique_ptr<websocket::stream<Stream>> ws, const WebsocketUrl& url, std::shared_ptr<ssl::context> context,
        Strand strand, const WebsocketSettings& settings) {
        // The upgrade carries the standard handshake headers only.
        ws->set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
        auto [error] = co_await ws->async_handshake(host_header(url), url.target, kUseTuple);
        if (error) co_return fail(client_error(error).context("websocket handshake failed"));
        co_return std::make_shared<BeastConnection<Stream>>(std::move(ws), std::move(context), std::move(strand), settings);
    }

    WebsocketSettings settings_;
};

}  // namespace

std::unique_ptr<WebsocketConnector> make_websocket_connector(WebsocketSettings settings) {
    return std::make_unique<BeastConnector>(std::move(settings));
}

}  // namespace quillmarsh::realtime
