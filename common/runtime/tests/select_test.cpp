#include <array>
#include <chrono>

#include <gtest/gtest.h>

#include "virtual_runtime.hpp"

namespace quillmarsh::runtime {
namespace {

using namespace std::chrono_literals;
using testing::VirtualRuntime;

TEST(Select, StarvesNoneOfThreeReadySourcesAndLosesNoItem) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        constexpr int kTurns = 3000;
        auto [a_tx, a] = unbounded<int>();
        auto [b_tx, b] = unbounded<int>();
        auto [c_tx, c] = unbounded<int>();
        for (int i = 0; i < kTurns; ++i) {
            a_tx.try_send(i);
            b_tx.try_send(i);
            c_tx.try_send(i);
        }
        std::array<int, 3> next{};  // each queue's items must come in order, none skipped
        for (int turn = 0; turn < kTurns; ++turn) {
            auto item = co_await select(a.recv(), b.recv(), c.recv());
            const std::size_t source = item.index();
            const auto value = std::visit([](auto& v) { return *v; }, item);
            EXPECT_EQ(value, next[source]);
            ++next[source];
        }
        for (int served : next) {
            EXPECT_GT(served, 800);  // a fair share is 1000
        }
        EXPECT_EQ(next[0] + next[1] + next[2], kTurns);
        EXPECT_EQ(a.size() + b.size() + c.size(), std::size_t(3 * kTurns - kTurns));
    }());
}

// In order: the first ready source wins every turn, and the others keep their items.
TEST(Select, InOrderTakesTheFirstReadySource) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [end_tx, end] = unbounded<int>();
        auto [message_tx, messages] = unbounded<int>();
        for (int i = 0; i < 50; ++i) {
            end_tx.try_send(i);
            message_tx.try_send(i);
        }
        for (int turn = 0; turn < 50; ++turn) {
            auto item = co_await select_in_order(end.recv(), messages.recv());
            EXPECT_EQ(item.index(), 0u);
        }
        auto item = co_await select_in_order(end.recv(), messages.recv());
        EXPECT_EQ(item.index(), 1u);
        EXPECT_EQ(messages.size(), 49u);
    }());
}

struct Stopped {
    Notified notified;
};
struct StatusTick {
    Instant at;
};
struct MemoryTick {
    Instant at;
};

// The agent's loop shape: each source's value has its own type, so the loop reads by type.
TEST(Select, TaggedSourcesReadByType) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        Notify stop;
        Interval status(2s);
        Interval memory(60s, MissedTicks::Delay);
        spawn([](Notify stop) -> awaitable<void> {
            co_await sleep(125s);
            stop.notify_one();
        }(stop));
        int status_ticks = 0;
        int memory_ticks = 0;
        for (;;) {
            auto event = co_await select(as<Stopped>(stop.notified()), as<StatusTick>(status.tick()),
                                         as<MemoryTick>(memory.tick()));
            if (std::holds_alternative<Stopped>(event)) break;
            std::visit(
                [&]<class E>(const E&) {
                    if constexpr (std::is_same_v<E, StatusTick>) ++status_ticks;
                    if constexpr (std::is_same_v<E, MemoryTick>) ++memory_ticks;
                },
                event);
        }
        EXPECT_EQ(status_ticks, 63);  // 0, 2, ..., 124 s
        EXPECT_EQ(memory_ticks, 3);   // 0, 60, 120 s
    }());
}

TEST(Select, WaitsForTheFirstReadySourceAndReadsLikeALoop) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, inbound] = bounded<std::string>(4);
        Interval tick(10s, MissedTicks::Burst);
        spawn([](Sender<std::string> tx) -> awaitable<void> {
            co_await sleep(25s);
            co_await tx.send("hello");
        }(tx));
        tx = Sender<std::string>();
        std::vector<std::string> log;
        for (;;) {
            auto event = co_await select(inbound.recv(), tick.tick());
            if (event.index() == 1) {
                log.push_back("tick");
                continue;
            }
            auto message = std::get<0>(std::move(event));
            if (!message) break;
            log.push_back(*message);
        }
        EXPECT_EQ(log, (std::vector<std::string>{"tick", "tick", "tick", "hello"}));
    }());
}

// Producers on other worker threads race the select's arming and disarming of its branches.
TEST(Select, LosesNothingWhenProducersRunOnOtherThreads) {
    Runtime runtime({.worker_threads = 4});
    runtime.block_on([]() -> awaitable<void> {
        constexpr int kEach = 2000;
        auto [a_tx, a] = bounded<int>(4);
        auto [b_tx, b] = bounded<int>(4);
        auto [c_tx, c] = unbounded<int>();
        auto produce = [](Sender<int> tx) -> awaitable<void> {
            for (int i = 0; i < kEach; ++i) co_await tx.send(i);
        };
        spawn(produce(std::move(a_tx)));
        spawn(produce(std::move(b_tx)));
        spawn(produce(std::move(c_tx)));
        std::array<int, 3> next{};
        std::array<bool, 3> ended{};
        while (!(ended[0] && ended[1] && ended[2])) {
            auto item = co_await select(only_if(!ended[0], a.recv()), only_if(!ended[1], b.recv()),
                                        only_if(!ended[2], c.recv()));
            const std::size_t source = item.index();
            const auto value = std::visit([](auto& v) { return v; }, item);
            if (!value) {
                ended[source] = true;
                continue;
            }
            EXPECT_EQ(*value, next[source]);
            next[source] = *value + 1;
        }
        EXPECT_EQ(next, (std::array<int, 3>{kEach, kEach, kEach}));
    }());
}

TEST(Select, TenSourcesAndRepeatedTypes) {
    VirtualRuntime rt;
    rt.run([]() -> awaitable<void> {
        auto [tx, rx] = unbounded<int>();
        tx.try_send(5);
        auto event = co_await select(sleep(1s), sleep(2s), sleep(3s), sleep(4s), sleep(5s), sleep(6s), sleep(7s),
                                     sleep(8s), sleep(9s), rx.recv());
        EXPECT_EQ(event.index(), 9u);
        auto timer = co_await select(sleep(3s), sleep(2s));
        EXPECT_EQ(timer.index(), 1u);
    }());
}

}  // namespace
}  // namespace quillmarsh::runtime
