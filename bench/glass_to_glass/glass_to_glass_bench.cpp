// Glass to glass at 1080p60: quillmarsh-host on its synthetic source (whose bar code carries the wall
// clock's milliseconds when the picture was made), quillmarsh-client showing it in its session window on
// a private Xvfb, both real programs in a private network with the local backend. The bar code row of
// the window is read about every half millisecond; the first time a new value shows, the wall clock
// minus that value is one sample. 30 s of samples: median, p95 and p99 in ms. Goal: median under 12 ms.
// Reading the screen adds up to a poll interval; the X server's copy of the window is the glass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "screen_bar_code.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

constexpr auto kMeasured = 30s;
std::uint32_t clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % (1 << 24));
}

double percentile(std::vector<double> sorted, double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void BM_GlassToGlass(benchmark::State& state) {
    // Before any thread starts: the host gathers no loopback candidates.
    if (auto isolated = ts::enter_private_network(); !isolated) {
        state.SkipWithError(("no private network: " + isolated.error().chain_text()).c_str());
        return;
    }
    auto xvfb = ts::Xvfb::start(1920, 1080);
    if (!xvfb) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    testing::TempDir folder, events;
    auto backend = local_backend::LocalBackend::start({}).value();
    auto stun = ts::StunResponder::start("127.0.0.1:0").value();
    if (!ts::sign_in_viewer(*backend, folder.path())) {
        state.SkipWithError("no sign-in");
        return;
    }
    ::setenv("QUILLMARSH_DISABLE_HEVC", "1", 1);
    ::setenv("QUILLMARSH_STUN_URLS", stun->url().c_str(), 1);
    auto environment = ts::host_environment(*backend, folder.path() / "host", events.path(), stun->url());
    environment["QUILLMARSH_SYNTHETIC"] = "1";
    environment["QUILLMARSH_DISABLE_PORT_MAPPING"] = "";
    environment["QUILLMARSH_PROBE_STUN_SERVERS"] = "";
    auto device = ts::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
    if (!device) {
        state.SkipWithError(device.error().chain_text().c_str());
        return;
    }
    ts::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"}, ts::environment_entries(environment));
    if (!ts::eventually([&] { return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; },
                        15s)) {
        state.SkipWithError("the host did not join its channel");
        return;
    }
    const auto link = ts::dashboard_connect_link(*backend, device->id);
    if (!link) {
        state.SkipWithError("no connect link");
        return;
    }
    ts::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {*link}, {"DISPLAY=" + xvfb->display()});

    unsigned long window = 0;
    ts::eventually([&] { return (window = ts::find_top_level_window(xvfb->display(), "Quillmarsh")) != 0; }, 10s);
    auto screen = window != 0 ? ScreenBarCode::open(xvfb->display(), window) : nullptr;
    if (!screen) {
        state.SkipWithError("no window");
        return;
    }
    // The window shows the picture once the first bar code reads.
    if (!ts::eventually([&] { return screen->read().has_value(); }, 15s)) {
        state.SkipWithError("no bar code on screen");
        return;
    }

    std::vector<double> samples;
    for (auto _ : state) {
        std::optional<std::uint32_t> last;
        const auto end = std::chrono::steady_clock::now() + kMeasured;
        while (std::chrono::steady_clock::now() < end) {
            const auto ms = screen->read();
            const std::uint32_t now = clock_ms();
            if (ms && ms != last) {
                const std::uint32_t age = (now - *ms) & 0xFFFFFFu;
                if (last && age < 1000) samples.push_back(age);  // the first may have been on screen a while
                last = ms;
            }
            std::this_thread::sleep_for(500us);
        }
    }
    client.kill();
    ts::eventually([&] { return ts::set_host_stop_event(events.path()); }, 5s);
    host.wait();
    if (samples.empty()) {
        state.SkipWithError("no new picture came");
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["pictures"] = static_cast<double>(samples.size());
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["p99_ms"] = percentile(samples, 0.99);
}
BENCHMARK(BM_GlassToGlass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
