#pragma once

// The single-instance lock: a TCP listener that holds a loopback address and never accepts.

#include <cstdint>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

class SingleInstanceListener {
public:
    // Binds 127.0.0.1:`port` without address reuse, backlog 128.
    static Result<SingleInstanceListener> bind(std::uint16_t port);

    SingleInstanceListener(SingleInstanceListener&& other) noexcept;
    SingleInstanceListener& operator=(SingleInstanceListener&& other) noexcept;
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;
    ~SingleInstanceListener();

private:
    explicit SingleInstanceListener(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quillmarsh::platform
