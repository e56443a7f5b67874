// The video thread's own cost per access unit on one core, with the decoder and the output scripted
// (they cost nothing): batch policy, slot pool, Annex B buffer, pacing state and drawing decisions. One
// unit is sent at a time and waited for until it is drawn; "thread_cpu_us" is the video thread's own
// processor time per unit, the real time per unit also holds both wake-ups. Goal: thread_cpu_us under
// 1 % of a 60 Hz interval (167 µs).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "quillmarsh/testing/one_core.hpp"

#include "win/window/video_thread.hpp"
#include "win/window/window_fakes.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::viewer;

class NoDecoder final : public window::VideoDecoding {
public:
    Result<decoder::DecodeOutput> decode(std::span<const std::uint8_t>, bool, std::uint32_t rtp) override {
        decoder::DecodedPicture picture;
        picture.width = 16;
        picture.height = 16;
        picture.rtp_timestamp = rtp;
        return decoder::DecodeOutput{std::move(picture), 0};
    }
    void flush() override {}
};

class NoOutput final : public window::VideoOutput {
public:
    explicit NoOutput(std::atomic<std::uint64_t>& drawn) : drawn_(drawn) {}
    platform::d3d11::DevicePtr device() const override { return nullptr; }
    bool device_removed() const override { return false; }
    Result<void> resize(std::uint32_t, std::uint32_t) override { return {}; }
    Result<void> upload(const decoder::DecodedPicture&, std::size_t) override { return {}; }
    void select(std::size_t) override {}
    Result<void> set_handle(const render::HandleOverlay&) override { return {}; }
    Result<void> draw(std::optional<render::PixelRect>, bool, std::optional<render::VideoRect>) override {
        drawn_.fetch_add(1, std::memory_order_release);
        drawn_.notify_one();
        return {};
    }

private:
    std::atomic<std::uint64_t>& drawn_;
};

struct NoPath final : window::VideoPathFactory {
    std::atomic<std::uint64_t> drawn{0};
    Result<std::unique_ptr<window::VideoOutput>> create_output(std::uint32_t, std::uint32_t) override {
        return std::unique_ptr<window::VideoOutput>(std::make_unique<NoOutput>(drawn));
    }
    Result<std::unique_ptr<window::VideoDecoding>> open_decoder(window::VideoOutput&, std::uint8_t, bool) override {
        return std::unique_ptr<window::VideoDecoding>(std::make_unique<NoDecoder>());
    }
};

double thread_cpu_us(std::thread& thread) {
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void BM_VideoThreadPerUnit(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    ports::SessionHandle handle(std::nullopt, {});
    window::WindowState window_state(handle);
    window::testing::RecordingShell shell;
    NoPath path;
    pacing::EvenMotionShared pacing;
    pacing.even_motion = false;
    window::AccessUnitChannel channel;
    window::VideoThreadContext context{window_state, shell, path, pacing};
    std::thread thread([&] { window::video_thread_main(channel, context); });
    ports::AccessUnit unit;
    unit.nal_units = {std::vector<std::uint8_t>(20'000, 0x41), std::vector<std::uint8_t>(20'000, 0x41)};
    unit.nal_units[0][0] = 0x65;
    unit.keyframe = true;
    std::uint32_t rtp = 0;
    const double cpu_before = thread_cpu_us(thread);
    for (auto _ : state) {
        const std::uint64_t before = path.drawn.load(std::memory_order_acquire);
        unit.rtp_timestamp = rtp += 1500;
        channel.send(unit);
        path.drawn.wait(before, std::memory_order_acquire);
    }
    state.counters["thread_cpu_us"] = (thread_cpu_us(thread) - cpu_before) / static_cast<double>(state.iterations());
    channel.close();
    thread.join();
}
BENCHMARK(BM_VideoThreadPerUnit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
