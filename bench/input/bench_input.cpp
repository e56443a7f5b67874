// Pointer moves per second into a private 1080p Xvfb through XTest, on one core: one by one
// through the injection, and from `submit` through the input thread (which merges queued moves).
#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "input/injection.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace {

namespace input = quillmarsh::host::input;
namespace records = quillmarsh::records;
namespace runtime = quillmarsh::runtime;

std::optional<quillmarsh::test_support::Xvfb>& server() {
    static std::optional<quillmarsh::test_support::Xvfb> xvfb = [] {
        auto started = quillmarsh::test_support::Xvfb::start(1920, 1080);
        if (started) ::setenv("DISPLAY", started->display().c_str(), 1);
        return started;
    }();
    return xvfb;
}

records::InputMessage move_number(std::int64_t i) {
    return records::input::MouseMove{static_cast<double>(i % 1000) / 1000.0, static_cast<double>(i % 700) / 700.0};
}

void BM_InjectMoveIntoXvfb(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    input::Injection injection(input::send_all_records, input::send_all_records, input::read_screen_geometry,
                               input::Clock::now());
    std::int64_t i = 0;
    for (auto _ : state) {
        auto sent = injection.inject_event(move_number(i++), input::Clock::now());
        benchmark::DoNotOptimize(sent);
    }
    state.counters["moves_per_s"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InjectMoveIntoXvfb)->Unit(benchmark::kMicrosecond)->UseRealTime();

runtime::awaitable<void> drained(std::shared_ptr<input::InputService> service) {
    co_await service->request(false);
}

// 256 moves submitted, then a call that returns once the thread has handled all of them.
void BM_SubmitMovesThroughTheInputThread(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    auto service = *input::spawn_input_thread();
    runtime::Runtime rt({.worker_threads = 0});
    std::vector<quillmarsh::json::Value> values;
    for (int i = 0; i < 256; ++i) values.push_back(*quillmarsh::json::parse(records::serialize_input_message(move_number(i))));
    std::int64_t submitted = 0;
    for (auto _ : state) {
        for (const auto& value : values) service->submit(value, static_cast<std::uint64_t>(++submitted));
        rt.block_on(drained(service));
    }
    state.counters["moves_per_s"] = benchmark::Counter(static_cast<double>(submitted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubmitMovesThroughTheInputThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
