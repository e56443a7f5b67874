#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;
using testing::VirtualRuntime;

TEST(BoundedQueue, SendWaitsForRoomAndFailsAfterClose) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(2);
        std::vector<int> sent;
        auto producer = spawn([](Sender<int> tx, std::vector<int>& sent) -> awaitable<void> {
            for (int i = 0; i < 4; ++i) {
                const auto result = co_await tx.send(i);
                sent.push_back(result ? i : -1);
                if (!result) co_return;
            }
        }(tx, sent));
        co_await sleep(1s);
        EXPECT_EQ(sent, (std::vector<int>{0, 1}));  // the third send waits for room
        EXPECT_EQ(tx.try_send(9), TrySend::Full);
        const auto item1 = co_await rx.recv();
        EXPECT_EQ(item1, 0);
        co_await sleep(1s);
        EXPECT_EQ(sent, (std::vector<int>{0, 1, 2}));
        rx.close();
        co_await sleep(1s);
        EXPECT_TRUE(producer.is_finished());
        EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, -1}));  // its waiting send failed
        auto failed = co_await tx.send(7);
        CO_ASSERT_FALSE(failed.has_value())
        EXPECT_EQ(failed.error().kind(), ErrorKind::Closed);
        EXPECT_EQ(tx.try_send(7), TrySend::Closed);
        // items queued before the close are still delivered, then the end
        const auto item2 = co_await rx.recv();
        EXPECT_EQ(item2, 1);
        const auto item3 = co_await rx.recv();
        EXPECT_EQ(item3, 2);
        const auto item4 = co_await rx.recv();
        EXPECT_EQ(item4, std::nullopt);
    }());
}

TEST(BoundedQueue, EndsWhenTheLastSenderIsDropped) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(4);
        auto copy = tx;
        EXPECT_EQ(tx.try_send(1), TrySend::Sent);
        tx = Sender<int>();
        EXPECT_EQ(copy.try_send(2), TrySend::Sent);
        auto dropper = spawn([](Sender<int> last) -> awaitable<void> {
            co_await sleep(1s);
            (void)last;
        }(std::move(copy)));
        const auto item5 = co_await rx.recv();
        EXPECT_EQ(item5, 1);
        const auto item6 = co_await rx.recv();
        EXPECT_EQ(item6, 2);
        const auto item7 = co_await rx.recv();
        EXPECT_EQ(item7, std::nullopt);
        EXPECT_TRUE(dropper.is_finished());
    }());
}

TEST(BoundedQueue, SendFailsWhenTheReceiverIsDropped) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(1);
        const auto first = co_await tx.send(1);
        EXPECT_TRUE(first.has_value());
        auto blocked = spawn(tx.send(2));
        co_await sleep(1s);
        EXPECT_FALSE(blocked.is_finished());
        { auto gone = std::move(rx); }
        auto result = co_await blocked.join();
        CO_ASSERT_TRUE(result.has_value())
        EXPECT_EQ(result->error().kind(), ErrorKind::Closed);
    }());
}

TEST(UnboundedQueue, NeverWaitsAndKeepsOrder) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = unbounded<int>();
        for (int i = 0; i < 1000; ++i) EXPECT_EQ(tx.try_send(i), TrySend::Sent);
        for (int i = 0; i < 1000; ++i) {
            const auto item = co_await rx.recv();
            EXPECT_EQ(item, i);
        }
    }());
}

TEST(BoundedQueue, BlockingReceiveOnAPlainThread) {
    Runtime runtime({.worker_threads = 2});
    auto [tx, rx] = bounded<int>(8);
    std::vector<int> got;
    std::thread input = spawn_named_thread("input", [&rx = rx, &got] {
        EXPECT_EQ(current_thread_name(), "input");
        while (auto item = rx.blocking_recv()) got.push_back(*item);
    });
    runtime.block_on([](Sender<int> tx) -> awaitable<void> {
        for (int i = 0; i < 100; ++i) co_await tx.send(i);
    }(std::move(tx)));
    input.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

TEST(BoundedQueue, BlockingSendFromAPlainThreadWaitsForRoom) {
    Runtime runtime({.worker_threads = 2});
    auto [tx, rx] = bounded<int>(2);
    int sent = 0;
    Result<void> failed;
    std::thread encode = spawn_named_thread("encode", [tx = std::move(tx), &sent, &failed] {
        for (int i = 0;; ++i) {
            failed = tx.blocking_send(i);
            if (!failed) return;
            ++sent;
        }
    });
    runtime.block_on([](Receiver<int> rx) -> awaitable<void> {
        for (int i = 0; i < 50; ++i) {
            const auto item = co_await rx.recv();
            EXPECT_EQ(item, i);
        }
        while (rx.size() < 2) co_await sleep(1ms);  // the thread fills the queue; its next send waits
        rx.close();
    }(std::move(rx)));
    encode.join();
    EXPECT_EQ(sent, 52);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Closed);
}

TEST(BoundedQueue, ManyProducersLoseNothingAcrossThreads) {
    Runtime runtime({.worker_threads = 4});
    runtime.block_on([]() -> awaitable<void> {
        auto [tx, rx] = bounded<int>(16);
        constexpr int kProducers = 8;
        constexpr int kEach = 500;
        for (int p = 0; p < kProducers; ++p) {
            spawn([](Sender<int> tx, int p) -> awaitable<void> {
                for (int i = 0; i < kEach; ++i) co_await tx.send(p * kEach + i);
            }(tx, p));
        }
        tx = Sender<int>();
        std::vector<int> seen(kProducers * kEach, 0);
        int total = 0;
        while (auto item = co_await rx.recv()) {
            ++seen[*item];
            ++total;
        }
        EXPECT_EQ(total, kProducers * kEach);
        for (int count : seen) EXPECT_EQ(count, 1);
    }());
}

}  // namespace
}  // namespace quillmarsh::runtime
