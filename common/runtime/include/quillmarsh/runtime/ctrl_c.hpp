#pragma once

// Ctrl-C (SIGINT) as a select branch.
//
//   CtrlC ctrl_c;                                   // from here on SIGINT no longer ends the process
//   auto event = co_await select(ctrl_c.received(), stop.notified());
//
// Create it inside the runtime, early: a Ctrl-C before it exists still ends the process.

#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::runtime {

class CtrlC {
public:
    CtrlC();
    CtrlC(const CtrlC&) = delete;
    CtrlC& operator=(const CtrlC&) = delete;
    // Stops watching; SIGINT is handled as before again.
    ~CtrlC();

    // Ready once per Ctrl-C (a Ctrl-C while nobody waits is kept for the next wait).
    Source<detail::NotifyPoller> received() const { return notify_.notified(); }

private:
    Notify notify_;
    JoinHandle<void> watcher_;
};

}  // namespace quillmarsh::runtime
