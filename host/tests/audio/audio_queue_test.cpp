#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_queue.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::host::audio {
namespace {

namespace rt = quillmarsh::runtime;
using namespace std::chrono_literals;

std::vector<std::int16_t> frames(std::size_t n) { return std::vector<std::int16_t>(n * 2, 1); }

std::optional<AudioBlock> take(rt::Runtime& runtime, AudioQueue& queue) {
    return runtime.block_on([](AudioQueue& q) -> rt::awaitable<std::optional<AudioBlock>> { co_return co_await q.recv(); }(queue));
}

// Everything the consumer still gets once the producer has finished.
std::vector<AudioBlock> take_all(rt::Runtime& runtime, AudioQueue& queue) {
    queue.finish();
    std::vector<AudioBlock> blocks;
    while (auto block = take(runtime, queue)) blocks.push_back(std::move(*block));
    return blocks;
}

std::uint64_t frames_in(const std::vector<AudioBlock>& blocks) {
    std::uint64_t total = 0;
    for (const auto& block : blocks) total += block.frames();
    return total;
}

TEST(AudioQueue, PushesWholeFramesAndTrimsToSixtyMilliseconds) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pushes;  // sample counts
        std::uint64_t buffered;
        std::uint64_t first_frame;        // of the oldest block left
        std::size_t first_samples;
    };
    const std::vector<Case> cases = {
        {"7 samples give 3 frames", {7}, 3, 0, 6},
        {"4000 frames keep the last 2880", {8000}, 2880, 1120, 5760},
        {"three 1000-frame pushes", {2000, 2000, 2000}, 2880, 120, 1760},
    };
    for (const auto& c : cases) {
        rt::VirtualClock clock;
        rt::Runtime runtime({.worker_threads = 0});
        AudioQueue queue;
        for (std::size_t n : c.pushes) EXPECT_FALSE(queue.push(std::vector<std::int16_t>(n, 1))) << c.name;
        const auto blocks = take_all(runtime, queue);
        EXPECT_EQ(frames_in(blocks), c.buffered) << c.name;
        ASSERT_FALSE(blocks.empty()) << c.name;
        const AudioBlock& block = blocks.front();
        EXPECT_EQ(block.first_frame, c.first_frame) << c.name;
        EXPECT_EQ(block.samples.size(), c.first_samples) << c.name;
        EXPECT_EQ(block.enqueued_at - block.started_at, frames_duration(block.frames())) << c.name;
    }
}

TEST(AudioQueue, TrimMovesTheStartForward) {
    rt::VirtualClock clock;
    rt::Runtime runtime({.worker_threads = 0});
    AudioQueue queue;
    const rt::Instant now = rt::now();
    queue.push(frames(4000));
    const auto block = take(runtime, queue);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->started_at, now - frames_duration(4000) + std::chrono::nanoseconds(23'333'333));
}

TEST(AudioQueue, IgnoresTooFewSamples) {
    rt::Runtime runtime({.worker_threads = 0});
    for (std::size_t n : {0U, 1U}) {
        AudioQueue queue;
        EXPECT_FALSE(queue.push(std::vector<std::int16_t>(n, 1)));
        EXPECT_TRUE(take_all(runtime, queue).empty());
    }
}

TEST(AudioQueue, SkipsBlocksOlderThanOneHundredMilliseconds) {
    struct Case {
        rt::Duration age;
        bool returned;
    };
    // A 480-frame block starts 10 ms before it is queued.
    const std::vector<Case> cases = {{90ms, true}, {90ms + 1ns, false}, {91ms, false}};
    for (const auto& c : cases) {
        rt::VirtualClock clock;
        rt::Runtime runtime({.worker_threads = 0});
        AudioQueue queue;
        queue.push(frames(480));
        clock.advance(c.age);
        queue.finish();
        EXPECT_EQ(take(runtime, queue).has_value(), c.returned);
    }
}

TEST(AudioQueue, WaitsForAPushAndEndsAfterFinish) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    auto queue = std::make_shared<AudioQueue>();
    std::optional<AudioProducer> producer(AudioProducer{queue});
    const auto got = runtime.block_on(
        [](std::shared_ptr<AudioQueue> q, std::optional<AudioProducer>& p) -> rt::awaitable<std::vector<std::uint64_t>> {
            auto pusher = rt::spawn([](std::optional<AudioProducer>& prod) -> rt::awaitable<void> {
                co_await rt::sleep(10ms);
                prod->push(frames(480));
                co_await rt::sleep(10ms);
                prod->push(frames(480));
                prod.reset();
            }(p));
            std::vector<std::uint64_t> seen;
            for (;;) {
                auto block = co_await q->recv();
                if (!block) break;
                seen.push_back(block->first_frame);
            }
            co_await pusher.join();
            co_return seen;
        }(queue, producer));
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 480}));
}

TEST(AudioQueue, ConsumerGoneStopsTheProducer) {
    rt::Runtime runtime({.worker_threads = 0});
    auto queue = std::make_shared<AudioQueue>();
    AudioProducer producer(queue);
    { AudioConsumer consumer(queue); }
    EXPECT_TRUE(producer.push(frames(480)));
    EXPECT_TRUE(take_all(runtime, *queue).empty());
}

}  // namespace
}  // namespace quillmarsh::host::audio
