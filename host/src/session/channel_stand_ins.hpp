#pragma once

// The tasks of the channels and the stream that later steps fill: each reads its channel until it
// closes, or idles until the session cancels it.

#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

runtime::awaitable<void> drain_channel_task(ChannelHandle channel);
runtime::awaitable<void> idle_stream_task(std::shared_ptr<std::atomic<bool>> session_ending);

}  // namespace quillmarsh::host::session
