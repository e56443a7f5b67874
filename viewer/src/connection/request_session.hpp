#pragma once

// One connection attempt of a session window: a grant, the session, and its hand-over.

#include <memory>

#include "connection/attempt_sink.hpp"
#include "connection/session_handle.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/connect_session.hpp"

namespace quillmarsh::viewer::connection {

struct ConnectionTask {
    session::SessionOptions options;
    std::shared_ptr<SessionHandle> handle;
    std::shared_ptr<AttemptSink> sink;
    std::shared_ptr<ports::SessionSink> window_sink;
    std::uint64_t attempt = 0;
    StartedSettings started_settings;
    session::SessionNetwork network;
};

runtime::awaitable<void> request_session(ConnectionTask task);

}  // namespace quillmarsh::viewer::connection
