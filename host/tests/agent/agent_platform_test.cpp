// What the agent takes from the machine: the stop event, the single-instance address, the input thread.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "input/input_service.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/platform/single_instance.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "support/agent_harness.hpp"

namespace quillmarsh::host {
namespace {

TEST(AgentStopEvent, IsSetByNameFromOutsideAndGoesAwayWithItsOwner) {
    const std::string name = platform::stop_event_name(3'999'999);
    EXPECT_EQ(name, "Local\\Quillmarsh-stop-3999999");
    {
        auto event = platform::StopEvent::create(name);
        ASSERT_TRUE(event.has_value());
        EXPECT_FALSE(event->is_set());
        ASSERT_TRUE(platform::StopEvent::set_named(name).has_value());
        EXPECT_TRUE(event->is_set());
        auto again = platform::StopEvent::create(name);  // a leftover of a dead host starts reset
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(again->is_set());
    }
    EXPECT_FALSE(platform::StopEvent::set_named(name).has_value());
}

TEST(AgentStopEvent, SettingItStopsTheAgentWithinATenthOfASecond) {
    testing::AgentHarness h;
    auto result = h.run([](testing::AgentHarness& h) -> runtime::awaitable<void> {
        co_await runtime::sleep(std::chrono::seconds(1));
        EXPECT_TRUE(platform::StopEvent::set_named(platform::stop_event_name(h.options.pid)).has_value());
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(h.since_start(), std::chrono::milliseconds(1100));
    EXPECT_EQ(h.status_file()->viewers, 0u);
}

TEST(AgentSingleInstance, TheAddressIsHeldUntilTheListenerGoes) {
    const auto port = testing::free_loopback_port();
    {
        auto first = platform::SingleInstanceListener::bind(port);
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(platform::SingleInstanceListener::bind(port).has_value());
    }
    EXPECT_TRUE(platform::SingleInstanceListener::bind(port).has_value());
}

TEST(AgentInputThread, StartsANamedThreadThatAnswersRequests) {
    std::mutex mutex;
    std::condition_variable named;
    std::string thread_name;
    auto worker = [&](runtime::Receiver<ports::InputRequest> requests, std::shared_ptr<std::atomic<std::uint64_t>> epoch,
                      ports::ClipboardNoticeCallback notify, ports::GamepadAttachCallback gamepads) {
        {
            std::lock_guard lock(mutex);
            thread_name = runtime::current_thread_name();
        }
        named.notify_all();
        notify("nobody listens yet");  // discarded without an error
        input::answering_input_worker()(std::move(requests), std::move(epoch), std::move(notify), std::move(gamepads));
    };
    auto service = input::spawn_input_thread(worker);
    ASSERT_TRUE(service.has_value());
    {
        std::unique_lock lock(mutex);
        named.wait(lock, [&] { return !thread_name.empty(); });
    }
    EXPECT_EQ(thread_name, "input");
    runtime::Runtime rt({.worker_threads = 1});
    rt.block_on((*service)->request(true));  // completes once the thread answered
}

TEST(AgentInputThread, AFailedStartLeavesNothingBehind) {
    auto released = std::make_shared<int>(0);
    std::weak_ptr<int> watch = released;
    auto service = input::spawn_input_thread(
        [keep = std::move(released)](auto, auto, auto, auto) { (void)keep; },
        [](std::function<void()>) -> Result<void> { return fail("Resource temporarily unavailable"); });
    ASSERT_FALSE(service.has_value());
    EXPECT_EQ(service.error().chain_text(), "could not start input thread: Resource temporarily unavailable");
    EXPECT_TRUE(watch.expired());
}

TEST(AgentInputThread, AFullQueueLosesEventsAndStartsANewEpoch) {
    auto [tx, rx] = runtime::bounded<ports::InputRequest>(2);
    auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(16);
    input::InputService service(std::move(tx), std::make_shared<std::atomic<std::uint64_t>>(0), std::move(notices));
    service.submit(json::Value("a"), 1);
    service.submit(json::Value("b"), 2);
    service.submit(json::Value("c"), 3);
    EXPECT_EQ(service.epoch(), 1u);
    service.submit(json::Value(std::string(2 << 20, 'x')), 4);  // oversized texts never reach the queue
    EXPECT_EQ(rx.size(), 2u);
}

TEST(AgentProcesses, KnowsItsOwnExecutableAndArguments) {
    auto executable = platform::current_executable();
    ASSERT_TRUE(executable.has_value());
    EXPECT_EQ(executable->filename(), "host_tests");
    EXPECT_EQ(platform::process_image_path(platform::current_process_id()), *executable);
    EXPECT_FALSE(platform::terminate_process(platform::current_process_id()).has_value());
}

}  // namespace
}  // namespace quillmarsh::host
