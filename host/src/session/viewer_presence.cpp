#include "session/viewer_presence.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/control_send.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

runtime::awaitable<void> viewer_away_timer(std::string session_id, runtime::Sender<std::string> session_end) {
    co_await runtime::sleep(kAwayLimit);
    log::info(kLog, "the viewer stayed in the background for a minute: ending the session");
    (void)co_await session_end.send(std::move(session_id));
}

runtime::awaitable<void> signin_screen_watcher(ChannelHandle channel, std::shared_ptr<StreamControls> controls,
                                               std::function<bool()> locked) {
    runtime::Interval tick(kSignInCheckPeriod, runtime::MissedTicks::Skip);
    bool last = false;
    for (;;) {
        co_await tick.tick();
        const bool now_locked = locked();
        if (now_locked == last) continue;
        last = now_locked;
        if (now_locked) {
            log::info(kLog, "the computer is locked: its sign-in screen is up");
        } else {
            log::info(kLog, "the sign-in screen is gone");
        }
        records::ControlMessage message = records::control::HostLocked{now_locked};
        (void)co_await send_control_message(channel, std::move(message));
        const bool capture_ended = ports::sign_in_capture_ended().exchange(false);
        if (!capture_ended || now_locked) controls->reconfigure.notify_one();
    }
}

}  // namespace quillmarsh::host::session
