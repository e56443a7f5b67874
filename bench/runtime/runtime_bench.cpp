// Our runtime beside bare Asio doing the same work in the same run: messages through a bounded
// queue between two tasks, and spawning plus joining a task.

#include <future>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "quillmarsh/runtime/runtime.hpp"

namespace asio = boost::asio;
namespace rt = quillmarsh::runtime;

namespace {

constexpr int kMessages = 100'000;
constexpr std::size_t kCapacity = 64;
constexpr int kSpawns = 10'000;

// --- messages through a bounded queue ---------------------------------------------------------

rt::awaitable<void> produce(rt::Sender<int> tx) {
    for (int i = 0; i < kMessages; ++i) co_await tx.send(i);
}

rt::awaitable<long> consume(rt::Receiver<int> rx) {
    long sum = 0;
    while (auto item = co_await rx.recv()) sum += *item;
    co_return sum;
}

void BM_Queue_Runtime(benchmark::State& state) {
    rt::Runtime runtime({.worker_threads = unsigned(state.range(0))});
    for (auto _ : state) {
        long sum = runtime.block_on([]() -> rt::awaitable<long> {
            auto [tx, rx] = rt::bounded<int>(kCapacity);
            auto consumer = rt::spawn(consume(std::move(rx)));
            rt::spawn(produce(std::move(tx)));
            co_return (co_await consumer.join()).value();
        }());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, int)>;

asio::awaitable<void> asio_produce(Channel& channel) {
    for (int i = 0; i < kMessages; ++i) co_await channel.async_send(boost::system::error_code{}, i, asio::use_awaitable);
    channel.close();
}

asio::awaitable<long> asio_consume(Channel& channel) {
    long sum = 0;
    for (;;) {
        auto [ec, item] = co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        sum += item;
    }
    co_return sum;
}

struct AsioThreads {
    explicit AsioThreads(int count) : work(context.get_executor()) {
        for (int i = 0; i < count; ++i) threads.emplace_back([this] { context.run(); });
    }
    ~AsioThreads() {
        work.reset();
        for (auto& t : threads) t.join();
    }
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::vector<std::thread> threads;
};

void BM_Queue_BareAsio(benchmark::State& state) {
    AsioThreads asio_threads(int(state.range(0)));
    auto& context = asio_threads.context;
    for (auto _ : state) {
        Channel channel(context, kCapacity);
        auto sum = asio::co_spawn(asio::make_strand(context), asio_consume(channel), asio::use_future);
        asio::co_spawn(asio::make_strand(context), asio_produce(channel), asio::detached);
        benchmark::DoNotOptimize(sum.get());
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// --- spawn and join ---------------------------------------------------------------------------

rt::awaitable<int> trivial(int i) { co_return i; }

void BM_SpawnJoin_Runtime(benchmark::State& state) {
    rt::Runtime runtime({.worker_threads = unsigned(state.range(0))});
    for (auto _ : state) {
        runtime.block_on([]() -> rt::awaitable<void> {
            for (int i = 0; i < kSpawns; ++i) {
                auto joined = co_await rt::spawn(trivial(i)).join();
                benchmark::DoNotOptimize(joined);
            }
        }());
    }
    state.SetItemsProcessed(state.iterations() * kSpawns);
}

void BM_SpawnJoin_BareAsio(benchmark::State& state) {
    AsioThreads asio_threads(int(state.range(0)));
    auto& context = asio_threads.context;
    for (auto _ : state) {
        auto done = asio::co_spawn(
            asio::make_strand(context),
            [&context]() -> asio::awaitable<void> {
                for (int i = 0; i < kSpawns; ++i) {
                    int value = co_await asio::co_spawn(asio::make_strand(context), trivial(i), asio::use_awaitable);
                    benchmark::DoNotOptimize(value);
                }
            },
            asio::use_future);
        done.get();
    }
    state.SetItemsProcessed(state.iterations() * kSpawns);
}

}  // namespace

BENCHMARK(BM_Queue_Runtime)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Queue_BareAsio)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpawnJoin_Runtime)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpawnJoin_BareAsio)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
