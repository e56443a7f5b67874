// The session's per-message paths on one pinned core: an `input` text read, counted and submitted
// to a worker thread that drains the queue (target: 200,000 a second), and the encoder limit
// monitor per picture (under 1 µs) and per window close with 240 samples (under 20 µs).

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>
#include <sched.h>

#include "quillmarsh/testing/one_core.hpp"
#include "encoder_load/encoder_limit_monitor.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/records/input_values.hpp"
#include "quillmarsh/records/motion.hpp"
#include "session/input_channel_log.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host;
using namespace std::chrono_literals;


void BM_InputPath(benchmark::State& state) {
    testing::pin_to_one_core();
    auto [tx, rx] = runtime::bounded<ports::InputRequest>(ports::kInputQueueCapacity);
    auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(1);
    auto service = std::make_unique<input::InputService>(std::move(tx), std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    std::atomic<std::uint64_t> drained{0};
    std::thread worker([receiver = std::move(rx), &drained]() mutable {
        while (receiver.blocking_recv()) drained.fetch_add(1, std::memory_order_relaxed);
    });
    session::InputCounters counters;
    const std::string texts[] = {R"({"t":"kd","code":"KeyA","key":"a"})", R"({"t":"mm","x":0.5,"y":0.25})",
                                 R"({"t":"mw","dx":0,"dy":120})", R"({"t":"ku","code":"KeyA","key":"a"})"};
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ & 3];
        counters.packets.fetch_add(1, std::memory_order_relaxed);
        if (text.size() > records::kMaxInputMessageBytes) continue;
        auto incoming = records::deserialize_input_message(text);
        if (!incoming) continue;
        auto& message = std::get<records::InputMessage>(*incoming);
        if (!records::input_within_bounds(message)) continue;
        session::count_input(counters, message);
        service->submit(std::move(message));
        // A worker on the same core must keep up: wait for it rather than lose events to a full queue.
        while (i - drained.load(std::memory_order_relaxed) > ports::kInputQueueCapacity / 2) std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    service.reset();  // the last sender: the worker's queue ends
    worker.join();
}
BENCHMARK(BM_InputPath);

encoder_load::PictureReport picture(std::uint64_t sequence) {
    return encoder_load::PictureReport{.width = 1920, .height = 1080, .hevc = false, .full_height = 1080,
                                       .sequence = sequence, .encode_time = 4ms};
}

void BM_MonitorPicture(benchmark::State& state) {
    testing::pin_to_one_core();
    runtime::VirtualClock clock;
    session::StreamControls controls;
    controls.target_fps = 60;
    controls.target_height = 1080;
    encoder_load::LimitsStore store;
    encoder_load::EncodeWindow window;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        clock.advance(1us);  // the window stays open: the per-picture path only
        encoder_load::encoder_limit_monitor(window, controls, store, picture(++sequence));
        if (window.samples.size() > 100000) window.samples.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MonitorPicture);

void BM_MonitorWindowClose(benchmark::State& state) {
    testing::pin_to_one_core();
    runtime::VirtualClock clock;
    session::StreamControls controls;
    controls.target_fps = 120;
    controls.target_height = 1080;
    encoder_load::LimitsStore store;
    encoder_load::EncodeWindow window;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        for (int n = 0; n < 239; ++n) {
            clock.advance(8ms);
            encoder_load::encoder_limit_monitor(window, controls, store, picture(++sequence));
        }
        clock.advance(200ms);
        const auto start = std::chrono::steady_clock::now();
        encoder_load::encoder_limit_monitor(window, controls, store, picture(++sequence));  // closes the window
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_MonitorWindowClose)->UseManualTime();

}  // namespace
