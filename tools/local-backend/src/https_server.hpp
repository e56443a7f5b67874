#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/http_types.hpp"
#include "quillmarsh/local_backend/test_authority.hpp"

namespace quillmarsh::local_backend {

// HTTPS/1.1 on one loopback port, served by one thread; Beast stays behind this header.
class HttpsServer {
public:
    using Handle = std::function<Response(Request)>;

    static Result<std::unique_ptr<HttpsServer>> start(const std::string& address, std::uint16_t port,
                                                      const TestAuthority& authority, Handle handle);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const;
    // Ends every connection, stalled ones included; idempotent.
    void stop();

private:
    struct Impl;
    explicit HttpsServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::local_backend
