#include "session/control_send.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

runtime::awaitable<bool> send_control_message(ChannelHandle channel, records::ControlMessage message) {
    const std::string text = records::serialize_control_message(message);
    auto sent = channel->send_text(text);
    if (!sent) {
        log::debug(kLog, "control send failed: {}", sent.error());
        co_return false;
    }
    co_return true;
}

}  // namespace quillmarsh::host::session
