#include "session/channel_stand_ins.hpp"

#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {

runtime::awaitable<void> drain_channel_task(ChannelHandle channel) {
    while (auto message = co_await channel->read()) {
    }
}

runtime::awaitable<void> idle_stream_task(std::shared_ptr<std::atomic<bool>> session_ending) {
    while (!session_ending->load()) co_await runtime::sleep(std::chrono::seconds(1));
}

}  // namespace quillmarsh::host::session
