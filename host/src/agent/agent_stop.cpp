#include "agent/agent_stop.hpp"

#include <signal.h>

#include <atomic>

namespace quillmarsh::host::agent {
namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) { g_interrupted.store(true); }

}  // namespace

bool StopWait::stopped() {
    if (!stopped_) stopped_ = interrupted_() || event_set_();
    return stopped_;
}

std::optional<Stopped> StopWait::Poller::poll(runtime::detail::WaitNode& node) const {
    if (wait->stopped()) {
        disarm(node);
        return Stopped{};
    }
    runtime::clock().arm(node, runtime::now() + kStopTestPeriod);
    return std::nullopt;
}

void StopWait::Poller::disarm(runtime::detail::WaitNode& node) const {
    if (runtime::Clock* armed = node.clock.load()) armed->disarm(node);
}

std::function<bool()> console_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    bool installed = ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
    // Without the listener the agent cannot be stopped from the console: it stops at once instead.
    if (!installed) return [] { return true; };
    return [] { return g_interrupted.load(); };
}

}  // namespace quillmarsh::host::agent
