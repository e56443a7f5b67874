#pragma once

// A page served over TLS on a loopback address, with the certificate a test chose, on a thread of its own.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/types.h>

namespace quillmarsh::platform::webview {

class TlsPageServer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        std::string certificate_pem;
        std::string key_pem;
        std::string page;
        // Every request is answered with a redirect here instead of the page.
        std::optional<std::string> redirect_to;
    };
    explicit TlsPageServer(Options options);
    ~TlsPageServer();
    TlsPageServer(const TlsPageServer&) = delete;
    TlsPageServer& operator=(const TlsPageServer&) = delete;

    // "https://ADDRESS:PORT"; empty when the server could not start.
    std::string origin() const;
    // Requests answered after a completed handshake.
    int answered() const { return answered_.load(); }

private:
    void accept_loop();
    void serve(int client);

    Options options_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace quillmarsh::platform::webview
