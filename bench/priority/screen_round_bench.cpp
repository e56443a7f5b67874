// The screen helper's round at 1920x1080: copy, compare with the previous picture, write when
// changed. pct_of_66ms is the round's CPU time as a share of the 66 ms period, on the one thread
// the helper has (printed with an "s" after it, as an inverted rate). "x11" copies from a private
// Xvfb through XShm; "memory" isolates the helper's own work from a picture in memory.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/screen_copy.hpp"
#include "quillmarsh/test_support/x_test_client.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "screen_frame.hpp"
#include "screen_round.hpp"

namespace {

using namespace quillmarsh;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
const platform::CaptureArea kArea{0, 0, kWidth, kHeight, kWidth, kHeight};

// A connected socket whose other end a thread drains, as the client would.
struct DrainedSocket {
    platform::PipeConnection writer;
    int reader = -1;
    std::thread drain;
    DrainedSocket() {
        int ends[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        writer = platform::PipeConnection(ends[0]);
        reader = ends[1];
        drain = std::thread([fd = reader] {
            std::vector<char> sink(1 << 20);
            while (::read(fd, sink.data(), sink.size()) > 0) {
            }
        });
    }
    ~DrainedSocket() {
        writer.close();
        drain.join();
        ::close(reader);
    }
};

class MemoryCopier final : public platform::ScreenCopier {
public:
    MemoryCopier() : frames_{std::vector<std::uint8_t>(kWidth * kHeight * 4, 0x20), std::vector<std::uint8_t>(kWidth * kHeight * 4, 0x60)} {}
    std::optional<std::span<const std::uint8_t>> copy(const platform::CaptureArea& area) override {
        buffer_.resize(std::size_t{kWidth} * kHeight * 4);
        platform::scale_picture(frames_[shown_].data(), static_cast<int>(kWidth * 4), area, buffer_);
        return std::span<const std::uint8_t>(buffer_);
    }
    void change() { shown_ ^= 1; }

private:
    std::vector<std::uint8_t> frames_[2];
    std::vector<std::uint8_t> buffer_;
    int shown_ = 0;
};

void run_rounds(benchmark::State& state, platform::ScreenCopier& copier, const std::function<void()>& change) {
    const bool changing = state.range(0) != 0;
    DrainedSocket output;
    priority::ScreenRound round(priority::ScreenClock::now());
    auto now = priority::ScreenClock::now();
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            change();
            state.ResumeTiming();
        }
        auto copied = copier.copy(kArea);
        now += priority::kRoundPeriod;
        auto write = round.step(now, true, copied);
        if (write == priority::RoundWrite::Picture) priority::write_screen_frame(output.writer, kArea, round.previous());
        if (write == priority::RoundWrite::KeepAlive) priority::write_screen_frame(output.writer, kArea, {});
    }
    state.counters["pct_of_66ms"] =
        benchmark::Counter(0.00066, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScreenRoundMemory(benchmark::State& state) {
    MemoryCopier copier;
    run_rounds(state, copier, [&] { copier.change(); });
}
BENCHMARK(BM_ScreenRoundMemory)->ArgName("changing")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScreenRoundX11(benchmark::State& state) {
    auto xvfb = test_support::Xvfb::start(kWidth, kHeight);
    if (!xvfb) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    auto copier = platform::open_screen_copier();
    auto painter = test_support::XTestClient::open(xvfb->display());
    if (!copier || !painter) {
        state.SkipWithError("the X display could not be opened");
        return;
    }
    unsigned long colour = 0x204060;
    run_rounds(state, *copier, [&] { painter->paint_screen(colour ^= 0xFFFFFF); });
    ::unsetenv("DISPLAY");
}
BENCHMARK(BM_ScreenRoundX11)->ArgName("changing")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
