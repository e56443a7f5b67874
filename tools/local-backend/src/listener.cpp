#include "listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace quillmarsh::local_backend {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

Result<void> load_server_certificate(ssl::context& tls, std::string_view certificate_pem, std::string_view key_pem,
                                     std::string_view whose) {
    boost::system::error_code error;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(asio::buffer(certificate_pem), error);
    if (!error) tls.use_private_key(asio::buffer(key_pem), ssl::context::pem, error);
    if (error) return fail(Error(error.message()).context(fmt::format("could not load {} certificate", whose)));
    return {};
}

Result<std::unique_ptr<Listener>> Listener::start(const std::string& address, std::uint16_t port, Serve serve) {
    std::unique_ptr<Listener> listener(new Listener());
    listener->serve_ = std::move(serve);
    boost::system::error_code error;
    auto ip = asio::ip::make_address(address, error);
    if (error) return fail(Error(error.message()).context(fmt::format("could not read the address {}", address)));
    tcp::endpoint endpoint(ip, port);
    auto& acceptor = *listener->acceptor_;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return fail(Error(error.message()).context(fmt::format("could not listen on {}:{}", address, port)));
    listener->port_ = acceptor.local_endpoint().port();
    asio::co_spawn(*listener->io_, listener->accept_loop(), asio::detached);
    listener->thread_ = std::thread([io = listener->io_.get()] { io->run(); });
    return listener;
}

Listener::~Listener() {
    stop();
    // The acceptor and the connections' coroutine frames go before the io_context's services.
    acceptor_.reset();
    io_.reset();
}

void Listener::stop() {
    if (stopped_) return;
    stopped_ = true;
    io_->stop();
    if (thread_.joinable()) thread_.join();
}

asio::awaitable<void> Listener::accept_loop() {
    for (;;) {
        auto [error, socket] = co_await acceptor_->async_accept(asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted) co_return;
        if (error) continue;
        asio::co_spawn(*io_, serve_(std::move(socket)), asio::detached);
    }
}

}  // namespace quillmarsh::local_backend
