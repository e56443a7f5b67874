#include "display/window_keepers.hpp"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::display {
namespace {

struct Keeper {
    std::thread thread;
    bool done = false;
};

struct Keepers {
    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::list<Keeper> running;
};

Keepers& keepers() {
    // Never destroyed: the exit joins the threads, and nothing may find this gone before that.
    static auto* all = new Keepers;
    return *all;
}

// Joins the keepers that have finished; called with the lock held.
void reap_finished(Keepers& all) {
    for (auto it = all.running.begin(); it != all.running.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = all.running.erase(it);
    }
}

}  // namespace

bool start_keeper_thread(std::function<void()> body) {
    auto& all = keepers();
    std::lock_guard lock(all.mutex);
    if (all.ending) return false;
    reap_finished(all);
    Keeper& keeper = all.running.emplace_back();
    try {
        keeper.thread = runtime::spawn_named_thread("window-places", [&all, &keeper, body = std::move(body)] {
            body();
            std::lock_guard done(all.mutex);
            keeper.done = true;
        });
    } catch (const std::system_error&) {
        all.running.pop_back();
        return false;
    }
    return true;
}

bool keeper_wait(std::chrono::milliseconds duration) {
    auto& all = keepers();
    std::unique_lock lock(all.mutex);
    return !all.wake.wait_for(lock, duration, [&] { return all.ending; });
}

bool keepers_ending() {
    auto& all = keepers();
    std::lock_guard lock(all.mutex);
    return all.ending;
}

void stop_window_keepers() {
    auto& all = keepers();
    std::list<Keeper> running;
    {
        std::lock_guard lock(all.mutex);
        all.ending = true;
        running.splice(running.end(), all.running);
    }
    all.wake.notify_all();
    for (auto& keeper : running) keeper.thread.join();
}

}  // namespace quillmarsh::host::display
