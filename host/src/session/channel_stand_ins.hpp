#pragma once

// The tasks of the channels that later steps fill: each reads its channel until it closes.

#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

runtime::awaitable<void> drain_channel_task(ChannelHandle channel);

}  // namespace quillmarsh::host::session
