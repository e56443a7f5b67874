#pragma once

// One connection attempt of the session window: a grant, the session, and its hand-over to the
// window's handle; a failure reaches the window as one line of text.

#include <cstdint>
#include <memory>

#include "ports/session.hpp"
#include "ports/session_handle.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::connection {

struct ConnectionTask {
    ports::SessionHandle& handle;
    ports::ConnectSession connect;
    ports::ConnectOptions options;
    std::shared_ptr<ports::SessionSink> window_sink;
    std::uint64_t attempt = 0;
    ports::StartSettings started;
};

runtime::awaitable<void> request_session(ConnectionTask task);

}  // namespace quillmarsh::viewer::connection
