#pragma once

// The agent's stop request: Ctrl-C on the console or the named stop event, tested every 100 ms.

#include <chrono>
#include <functional>
#include <memory>

#include "quillmarsh/platform/stop_event.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::host::agent {

inline constexpr auto kStopTestPeriod = std::chrono::milliseconds(100);

struct Stopped {};

// Once it has seen a stop it stays stopped, so every later wait completes at once.
class StopWait {
public:
    StopWait(std::function<bool()> interrupted, std::function<bool()> event_set)
        : interrupted_(std::move(interrupted)), event_set_(std::move(event_set)) {}

    bool stopped();

    struct Poller {
        using value_type = Stopped;
        StopWait* wait;
        std::optional<Stopped> poll(runtime::detail::WaitNode& node) const;
        void disarm(runtime::detail::WaitNode& node) const;
    };
    // A select branch; the StopWait must outlive it.
    runtime::Source<Poller> wait() { return runtime::Source(Poller{this}); }

private:
    std::function<bool()> interrupted_;
    std::function<bool()> event_set_;
    bool stopped_ = false;
};

// Ctrl-C (SIGINT) and SIGTERM seen since the handler was installed; false when it could not be.
std::function<bool()> console_interrupt();

}  // namespace quillmarsh::host::agent
