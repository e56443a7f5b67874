#include "quillmarsh/platform/completion_event.hpp"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillmarsh::platform {

void* create_event() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
}

WaitResult wait_for_single_object(void* event, std::uint32_t timeout_ms) {
    if (event == nullptr) return WaitResult::Failed;
    pollfd p{quillmarsh_event_fd(event), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, static_cast<int>(timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
    if (ready == 0) return WaitResult::Timeout;
    std::uint64_t count = 0;
    if (read(p.fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        return errno == EAGAIN ? WaitResult::Timeout : WaitResult::Failed;
    }
    return WaitResult::Object0;
}

void close_handle(void* event) {
    if (event != nullptr) close(quillmarsh_event_fd(event));
}

}  // namespace quillmarsh::platform
