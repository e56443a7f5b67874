#include "session/channel_stand_ins.hpp"


namespace quillmarsh::host::session {

runtime::awaitable<void> drain_channel_task(ChannelHandle channel) {
    while (auto message = co_await channel->read()) {
    }
}

}  // namespace quillmarsh::host::session
