#include "session/connection_watch.hpp"

#include "quillmarsh/common/log.hpp"
#include "session/connection_path.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

runtime::awaitable<void> establish_watchdog(std::string session_id, runtime::Duration timeout,
                                            SharedConnectionPhase connection_phase,
                                            std::shared_ptr<std::atomic<bool>> session_ending,
                                            runtime::Sender<std::string> session_end) {
    co_await runtime::sleep(timeout);
    if (connection_phase->load() != ConnectionPhase::Establishing || session_ending->load()) co_return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    log::info(kLog, "peer connection not established within {}s", seconds).field("session", session_id);
    (void)co_await session_end.send(std::move(session_id));
}

runtime::awaitable<void> connection_monitor(std::string session_id, StatsSource stats, bool after_reconnect) {
    const auto deadline = runtime::now() + kPathWatchLimit;
    std::optional<ConnectionPath> kept;
    for (;;) {
        auto path = connection_path_of(stats());
        if (path && path->rtt_ms) {
            log::info(kLog, "{}", connection_path_text(*path, after_reconnect)).field("session", session_id);
            co_return;
        }
        if (path) kept = std::move(path);
        if (runtime::now() >= deadline) {
            if (kept) {
                log::info(kLog, "{}", connection_path_text(*kept, after_reconnect)).field("session", session_id);
            } else {
                log::info(kLog, "connection path unknown: no candidate pair selected yet").field("session", session_id);
            }
            co_return;
        }
        co_await runtime::sleep(kPathPollPeriod);
    }
}

}  // namespace quillmarsh::host::session
