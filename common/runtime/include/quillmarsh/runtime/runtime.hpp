#pragma once

// The task runtime: everything the host and viewer are written against. Include this header.
//
// Usage
//   namespace rt = quillmarsh::runtime;
//   using namespace std::chrono_literals;
//
//   int main() { rt::Runtime runtime; return runtime.block_on(host_main()); }
//
//   rt::awaitable<void> session(rt::Receiver<Event> events, rt::Sender<Reply> replies) {
//       rt::Interval tick(2s, rt::MissedTicks::Burst);
//       for (;;) {
//           auto next = co_await rt::select(events.recv(), tick.tick());
//           if (next.index() == 0) {
//               auto event = std::get<0>(std::move(next));     // std::optional<Event>
//               if (!event) break;                              // every sender is gone
//               co_await replies.send(handle(*event));          // waits for room
//           } else {
//               co_await status(); }
//       }
//   }
//   auto [tx, rx] = rt::bounded<Event>(64);
//   rt::JoinHandle<void> h = rt::spawn(session(std::move(rx), replies_tx));
//   h = rt::spawn(session(...));                     // replaces and aborts the previous task
//   Result<int> r = co_await rt::timeout(15s, read_reply());
//   auto monitors = co_await rt::blocking([] { return enumerate(); });
//
// Tests put a VirtualClock on the stack before creating timers and run with no worker threads:
//   rt::VirtualClock clock;  clock.set_auto_advance(true);
//   rt::Runtime runtime({.worker_threads = 0});
//   runtime.block_on(ten_minute_scenario());   // finishes at once when all tasks only wait on time
//
// Headers: scheduler (Runtime), task (spawn, JoinHandle), join_set, queue (bounded, unbounded),
// oneshot, broadcast, watch, notify, mutex, select, time (sleep, timeout, Interval), clock
// (VirtualClock), blocking (the blocking pool), thread (named std::threads).

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/broadcast.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/join_set.hpp"
#include "quillmarsh/runtime/mutex.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/runtime/watch.hpp"
