#include "support/local_backend.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmarsh::host::testing {

std::unique_ptr<local_backend::LocalBackend> start_local_backend(local_backend::Options options) {
    auto backend = local_backend::LocalBackend::start(std::move(options));
    if (!backend) {
        ADD_FAILURE() << "the local backend did not start: " << backend.error().chain_text();
        return nullptr;
    }
    return std::move(*backend);
}

http::Options trusting(const local_backend::LocalBackend& backend, std::chrono::milliseconds limit) {
    http::Options options;
    options.ca_file = backend.ca_path();
    options.total_limit = limit;
    return options;
}

std::string closed_origin() {
    // Bound but never listening: connections to it are refused, and no one else can take the port meanwhile.
    static const int holder = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }();
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace quillmarsh::host::testing
