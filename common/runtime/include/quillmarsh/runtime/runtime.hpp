#pragma once

// The task runtime: everything the host and viewer are written against. Include this header, or
// only the ones you use (none of them pulls in more of Asio than its light awaitable type).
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
//           if (next.index() == 1) {                      // a tick (its Instant)
//               co_await status();
//               continue;
//           }
//           auto event = std::get<0>(std::move(next));    // std::optional<Event>
//           if (!event) break;                            // every sender is gone
//           co_await replies.send(handle(*event));        // waits for room
//       }
//   }
//   // sources with the same value type: as<Tag>(source) gives each its own type (select.hpp)
//
//   auto [tx, rx] = rt::bounded<Event>(64);
//   rt::JoinHandle<void> h = rt::spawn(session(std::move(rx), replies_tx));
//   h = rt::spawn(session(...));               // replaces and aborts the previous task
//   Result<int> r = co_await rt::timeout(15s, read_reply());
//   auto monitors = co_await rt::blocking([] { return enumerate(); });
//
// Rules of the road
//   - A task owns what it uses: pass values (or shared_ptr) into the coroutine's parameters.
//     A lambda coroutine's captures die with the lambda object, so spawn only capture-less
//     lambdas (`spawn([](Sender<int> tx) -> awaitable<void> {...}(tx))`).
//   - An aborted task stops at its next wait: that wait and every later one throw
//     operation_aborted. Do not swallow it in a loop; let it unwind the task.
//   - Interval, watch and broadcast receivers, and JoinSet are used by one task and must
//     outlive their pending waits.
//
// Tests put a VirtualClock on the stack before the runtime and run with no worker threads:
//   rt::VirtualClock clock;  clock.set_auto_advance(true);
//   rt::Runtime runtime({.worker_threads = 0});
//   runtime.block_on(ten_minute_scenario());   // runs at once when all tasks only wait on time
// Inside the scenario, `co_await rt::sleep(10min)` lets ten minutes pass with every task running
// on the way. Auto-advance treats a wait on a real socket or a plain thread as idle, too.
//
// Headers: scheduler (Runtime, yield_now), task (spawn, JoinHandle), join_set, queue (bounded,
// unbounded), oneshot, broadcast, watch, notify, mutex, select (select, only_if, as), time
// (sleep, sleep_until, timeout, Interval), clock (VirtualClock), blocking (the blocking pool),
// thread (named std::threads), ctrl_c (SIGINT as a select branch).

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/broadcast.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/ctrl_c.hpp"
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
