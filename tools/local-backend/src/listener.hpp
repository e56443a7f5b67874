#pragma once

// What the backend's servers share: a TLS server context from PEM texts, and a listening socket
// whose accept loop runs on one thread of its own, handing each connection to a coroutine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::local_backend {

// TLS 1.2 and later with the given chain and key; fails with "could not load {whose} certificate".
Result<void> load_server_certificate(boost::asio::ssl::context& tls, std::string_view certificate_pem,
                                     std::string_view key_pem, std::string_view whose);

class Listener {
public:
    using Serve = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

    // Listens on address:port (0: one the system picks) and starts serving; fails with
    // "could not listen on {address}:{port}".
    static Result<std::unique_ptr<Listener>> start(const std::string& address, std::uint16_t port, Serve serve);
    // Stops, then lets go of the acceptor and every connection before the io_context's services.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    boost::asio::io_context& io() { return *io_; }
    std::uint16_t port() const { return port_; }
    // Ends the thread and with it every connection; idempotent.
    void stop();

private:
    Listener() = default;
    boost::asio::awaitable<void> accept_loop();

    std::unique_ptr<boost::asio::io_context> io_ = std::make_unique<boost::asio::io_context>(1);
    std::optional<boost::asio::ip::tcp::acceptor> acceptor_{std::in_place, *io_};
    Serve serve_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace quillmarsh::local_backend
