#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/realtime_hub.hpp"

namespace quillmarsh::local_backend {

struct RealtimeServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port
    // PEM certificate chain and key: serve wss; without them, plain ws.
    std::optional<std::string> certificate_pem;
    std::optional<std::string> key_pem;
    // The public key clients must give as "apikey"; empty accepts any.
    std::string anon_key;
};

// The realtime channel's websocket at /realtime/v1/websocket on its own loopback port, served by one thread.
class RealtimeServer {
public:
    static Result<std::unique_ptr<RealtimeServer>> start(RealtimeServerOptions options);
    ~RealtimeServer();
    RealtimeServer(const RealtimeServer&) = delete;
    RealtimeServer& operator=(const RealtimeServer&) = delete;

    std::uint16_t port() const;
    // The realtime base URL a host or viewer is given: "https://127.0.0.1:PORT" (http without TLS).
    std::string url() const;
    RealtimeHub& hub();
    std::size_t connections() const;
    // Drops every websocket at once, without a close frame: the clients see their stream end.
    void drop_connections();
    void stop();

private:
    struct Impl;
    explicit RealtimeServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::local_backend
