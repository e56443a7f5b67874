// The input worker's order, merging and generation rules, over a real request queue.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "input/input_worker.hpp"
#include "input/recorded_batches.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::host::input {
namespace {

using namespace std::chrono_literals;

using namespace records::input;
using testing::RecordedBatches;
using testing::value_of;

runtime::awaitable<std::optional<bool>> answer_of(runtime::OneShotReceiver<bool>& reply) {
    std::optional<bool> answer = co_await reply.recv();
    co_return answer;
}

class InputWorkerTest : public ::testing::Test {
protected:
    RecordedBatches batches;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<gamepad::PadCommand> pad_commands;
    InputWorkerCore core{Injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now()),
                         gamepad::GamepadPassthrough([this](gamepad::PadCommand c) { pad_commands.push_back(std::move(c)); }),
                         generation};
    std::pair<runtime::Sender<ports::InputRequest>, runtime::Receiver<ports::InputRequest>> queue =
        runtime::bounded<ports::InputRequest>(ports::kInputQueueCapacity);

    void queue_event(const records::InputMessage& message) {
        ASSERT_EQ(queue.first.try_send(ports::InputEvent{0, generation->load(), value_of(message)}), runtime::TrySend::Sent);
    }
    // Runs the worker over everything queued so far, then the queue closes.
    void run() {
        queue.first = {};
        run_input_worker(core, queue.second);
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> moves() const {
        std::vector<std::pair<std::int32_t, std::uint32_t>> out;
        for (const auto& r : batches.records) {
            if (r.type == platform::kInputMouse) out.emplace_back(r.mouse.dx, r.mouse.flags);
        }
        return out;
    }
};

TEST_F(InputWorkerTest, QueuedRelativeMotionsMergeIntoOneDelta) {
    for (int i = 0; i < 3; ++i) queue_event(MouseRelative{0.4, 0});
    run();
    EXPECT_EQ(moves(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 0x2001}}));
}

TEST_F(InputWorkerTest, MovesAreNotMergedAcrossAKey) {
    queue_event(MouseMove{0, 0});
    queue_event(KeyDown{"KeyA", "a"});
    queue_event(MouseMove{1, 0});
    run();
    ASSERT_EQ(batches.records.size(), 4u);  // the key is let go when the queue closes
    EXPECT_EQ(batches.records[1].type, platform::kInputKeyboard);
    EXPECT_EQ(batches.records[2].mouse.dx, 65518);
    EXPECT_EQ(batches.records[3].keyboard.flags, 0xAu);
}

TEST_F(InputWorkerTest, ThreeHundredMovesBecomeTwo) {
    for (int i = 0; i < 300; ++i) queue_event(MouseMove{i < 257 ? 1.0 : 0.0, 0});
    run();
    EXPECT_EQ(moves(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{65518, 0x8001}, {17, 0x8001}}));
}

// The stream's display choice places pointer positions on that display; none goes back to the primary.
TEST_F(InputWorkerTest, TheStreamedDisplayPlacesPointerPositions) {
    const auto now = Clock::now();
    EXPECT_TRUE(core.handle(ports::InputSetTarget{0, static_cast<std::uint32_t>(CaptureMode::OneDisplay), 2}, now));
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 0, value_of(MouseMove{1, 0})}, now));
    EXPECT_TRUE(core.handle(ports::InputSetTarget{0, static_cast<std::uint32_t>(CaptureMode::None), 0}, now));
    EXPECT_TRUE(core.handle(ports::InputRefreshDisplays{0}, now));
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 0, value_of(MouseMove{1, 0})}, now));
    EXPECT_EQ(moves(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{65525, 0xC001}, {65518, 0x8001}}));
}

TEST_F(InputWorkerTest, ANewGenerationReleasesHeldKeysAndDropsOlderEvents) {
    const auto now = Clock::now();
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 0, value_of(KeyDown{"KeyA", "a"})}, now));
    generation->fetch_add(1);
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 0, value_of(KeyDown{"KeyB", "b"})}, now));  // queued before the rise
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 1, value_of(KeyDown{"KeyC", "c"})}, now));
    std::vector<std::pair<std::uint16_t, std::uint32_t>> keys;
    for (const auto& r : batches.records) keys.emplace_back(r.keyboard.scan, r.keyboard.flags);
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{0x1E, 0x8}, {0x1E, 0xA}, {0x2E, 0x8}}));
}

TEST_F(InputWorkerTest, PadsRestWhenTheGenerationMovesAndAreRemovedTwoMinutesLater) {
    const Clock::time_point t0{};
    EXPECT_TRUE(core.handle(ports::InputEvent{0, 0, value_of(Gamepad{2, {1.0f}, {}, std::nullopt})}, t0));
    generation->fetch_add(1);
    EXPECT_TRUE(core.handle(ports::InputWake{1}, t0 + 1s));
    EXPECT_TRUE(core.handle(ports::InputWake{1}, t0 + 121s));
    ASSERT_EQ(pad_commands.size(), 3u);
    EXPECT_EQ(pad_commands[1], gamepad::PadCommand{gamepad::command::Rest{2}});
    EXPECT_EQ(pad_commands[2], (gamepad::PadCommand{gamepad::command::Remove{2, "no session took it over"}}));
}

TEST_F(InputWorkerTest, TheFinalCallReleasesAnswersAndEnds) {
    queue_event(KeyDown{"KeyA", "a"});
    auto reply = runtime::oneshot<bool>();
    auto sender = std::make_shared<runtime::OneShotSender<bool>>(std::move(reply.first));
    ASSERT_EQ(queue.first.try_send(ports::InputCall{true, sender}), runtime::TrySend::Sent);
    queue_event(KeyDown{"KeyB", "b"});  // after the final call: never handled
    run_input_worker(core, queue.second);  // returns although the queue is still open
    ASSERT_EQ(batches.records.size(), 2u);
    EXPECT_EQ(batches.records[1].keyboard.flags, 0xAu);
    runtime::Runtime rt({.worker_threads = 0});
    EXPECT_EQ(rt.block_on(answer_of(reply.second)), std::optional<bool>(true));
    EXPECT_EQ(pad_commands, (std::vector<gamepad::PadCommand>{gamepad::command::End{}}));
}

TEST_F(InputWorkerTest, ClosingTheQueueReleasesWhatIsHeld) {
    queue_event(MouseDown{1, -1, -1});
    run();
    ASSERT_EQ(batches.records.size(), 2u);
    EXPECT_EQ(batches.records[1].mouse.flags, 0x40u);
}

// Nothing arrives after a controller's last report: the worker's own waits rest it after four
// seconds of silence and remove it two minutes later, in virtual time, with no other request.
TEST(InputWorkerIdle, AnIdleWorkerRestsASilentControllerAndRemovesItTwoMinutesLater) {
    runtime::VirtualClock clock;
    const auto t0 = runtime::now();
    std::mutex mutex;
    std::vector<std::pair<gamepad::PadCommand, runtime::Instant>> commands;
    RecordedBatches batches;
    InputWorkerCore core{Injection(batches.sender(), batches.helper(), testing::two_displays, t0),
                         gamepad::GamepadPassthrough([&](gamepad::PadCommand c) {
                             std::lock_guard lock(mutex);
                             commands.emplace_back(std::move(c), runtime::now());
                         }),
                         std::make_shared<std::atomic<std::uint64_t>>(0)};
    auto [requests, worker_end] = runtime::bounded<ports::InputRequest>(ports::kInputQueueCapacity);
    std::thread worker([&core, &worker_end] { run_input_worker(core, worker_end); });
    ASSERT_EQ(requests.try_send(ports::InputEvent{0, 0, value_of(Gamepad{2, {1.0f}, {}, std::nullopt})}), runtime::TrySend::Sent);

    // Time moves in small steps while the worker waits; it looks at the clock on its own.
    const auto advance_until = [&](std::size_t count) {
        for (int step = 0; step < 20'000; ++step) {
            {
                std::lock_guard lock(mutex);
                if (commands.size() >= count) return true;
            }
            clock.advance(250ms);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    ASSERT_TRUE(advance_until(3));
    requests = {};
    worker.join();
    std::lock_guard lock(mutex);
    ASSERT_EQ(commands.size(), 4u);
    const auto* reported = std::get_if<gamepad::command::Report>(&commands[0].first);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->slot, 2u);
    EXPECT_EQ(commands[1].first, gamepad::PadCommand{gamepad::command::Rest{2}});
    EXPECT_GT(commands[1].second - t0, gamepad::kReportSilence);
    EXPECT_EQ(commands[2].first, (gamepad::PadCommand{gamepad::command::Remove{2, "no session took it over"}}));
    // A command is stamped when it is handed over, which can be a step after the worker read the
    // clock, so the rest's stamp may be late; only times counted from the start are exact bounds.
    EXPECT_GT(commands[2].second - t0, gamepad::kReportSilence + gamepad::kRestWindow);
    EXPECT_EQ(commands[3].first, gamepad::PadCommand{gamepad::command::End{}});
}

TEST(InputWorkerMerge, RelativeMotionMergesOnlyWithFiniteSums) {
    records::InputMessage current = MouseRelative{1, 1};
    EXPECT_FALSE(merge_pointer_event(current, MouseRelative{std::numeric_limits<double>::infinity(), 0}));
    EXPECT_FALSE(merge_pointer_event(current, MouseMove{0, 0}));
    EXPECT_TRUE(merge_pointer_event(current, MouseRelative{2, -3}));
    EXPECT_EQ(current, (records::InputMessage{MouseRelative{3, -2}}));
}

}  // namespace
}  // namespace quillmarsh::host::input
