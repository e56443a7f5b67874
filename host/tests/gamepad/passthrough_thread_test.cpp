// The thread "gamepads" for real: started by the first report, it plugs a controller into the
// simulated bus, reports Ready, and unplugs everything once the passthrough is dropped.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "gamepad/passthrough_thread.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::host::gamepad {
namespace {

using namespace std::chrono_literals;
namespace bus = platform::simulated_controller_bus;

using quillmarsh::testing::eventually;

TEST(GamepadThread, StartsOnTheFirstReportAndRemovesItsControllersWhenDropped) {
    bus::install(bus::Presence::Present);
    std::mutex mutex;
    std::vector<ports::GamepadAttachResult> events;
    std::optional<GamepadPassthrough> pads(std::in_place, passthrough_thread_sink([&] {
        return system_passthrough_ports([&](ports::GamepadAttachResult e) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
        });
    }));
    pads->retry();  // nothing runs yet: no thread for it
    EXPECT_TRUE(bus::records().empty());
    const std::vector<float> pressed{1.0f}, none;
    pads->report(1, pressed, none, Clock::now());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !events.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events.front(), (ports::GamepadAttachResult{ports::gamepad_result::Ready{1, 0}}));
    }
    EXPECT_EQ(bus::plugged(), 1u);
    pads.reset();
    EXPECT_TRUE(eventually([] { return bus::plugged() == 0; }));
}

runtime::awaitable<std::optional<ports::GamepadAttachResult>> next_result(
    runtime::BroadcastReceiver<ports::GamepadAttachResult>& results) {
    auto item = co_await results.recv();
    if (!item || !*item) co_return std::nullopt;
    co_return **item;
}

TEST(GamepadThread, TheInputServiceBroadcastsWhatTheWorkerHears) {
    auto service = input::spawn_input_thread(
        [](runtime::Receiver<ports::InputRequest> requests, auto, auto, ports::GamepadAttachCallback gamepads) {
            auto first = requests.blocking_recv();
            gamepads(ports::gamepad_result::Failed{3, "plugin: no free slot"});
            if (auto* call = first ? std::get_if<ports::InputCall>(&*first) : nullptr; call && call->reply) {
                std::move(*call->reply).send(true);
            }
            while (requests.blocking_recv()) {
            }
        });
    ASSERT_TRUE(service);
    auto results = (*service)->subscribe_gamepads();
    runtime::Runtime rt({.worker_threads = 1});
    rt.block_on((*service)->request(false));
    auto heard = rt.block_on(next_result(results));
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, (ports::GamepadAttachResult{ports::gamepad_result::Failed{3, "plugin: no free slot"}}));
}

}  // namespace
}  // namespace quillmarsh::host::gamepad
