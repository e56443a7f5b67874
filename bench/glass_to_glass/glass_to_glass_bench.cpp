// Glass to glass at 1080p60: quillmarsh-host on its synthetic source (whose bar code carries the wall
// clock's milliseconds when the picture was made), quillmarsh-client showing it in its session window on
// a private Xvfb, both real programs in a private network with the local backend. The bar code row of
// the window is read about every half millisecond; the first time a new value shows, the wall clock
// minus that value is one sample. 30 s of samples: median, p95 and p99 in ms. Goal: median under 12 ms.
// Reading the screen adds up to a poll interval; the X server's copy of the window is the glass.
// Both programs write their stage log for the run, so each sample splits into the stages it went
// through (p50 and p99 of each, printed and as counters). The backend listens where the shipped
// build looks for it, with the development authority it trusts, so the release build runs here too.
// Four runs: the viewer's default even motion or its saved setting "instant", each with the window's
// GL renderer (on Xvfb a software rasteriser, as a computer without a GPU has) or its fallback renderer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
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
#include "settings/settings_store.hpp"
#include "stage_split.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

constexpr auto kMeasured = 30s;
constexpr std::uint16_t kShippedBackendPort = 47443;

std::int64_t wall_us() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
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
    testing::TempDir folder, events, no_page;
    // No interface page: its bar over the picture would hide the bar code.
    auto backend = local_backend::LocalBackend::start(
                       {.port = kShippedBackendPort, .development_authority = true, .native_ui_folder = no_page.path()})
                       .value();
    const auto stage_log = events.path() / "stages.log";
    const std::string stage_setting = "QUILLMARSH_STAGE_LOG=" + stage_log.string();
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
    environment["QUILLMARSH_STAGE_LOG"] = stage_log.string();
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
    if (state.range(0) == 1) {
        const auto path = viewer::settings::settings_path();
        const viewer::settings::SavedEntry entry{.computer_key = device->id,
                                                 .settings = json::Value(json::Object{{"motion", "instant"}})};
        if (!path || !viewer::settings::save_settings(*path, entry, 0, viewer::settings::kSettingsLockWait)) {
            state.SkipWithError("could not save the viewer's settings");
            return;
        }
    }
    const std::string fallback_setting = std::string("QUILLMARSH_FORCE_FALLBACK_RENDERER=") + (state.range(1) == 1 ? "1" : "0");
    ts::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {*link}, {"DISPLAY=" + xvfb->display(), stage_setting, fallback_setting});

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
    std::vector<GlassSample> seen;
    for (auto _ : state) {
        std::optional<std::uint32_t> last;
        const auto end = std::chrono::steady_clock::now() + kMeasured;
        while (std::chrono::steady_clock::now() < end) {
            const auto ms = screen->read();
            const std::int64_t now_us = wall_us();
            if (ms && ms != last) {
                const std::uint32_t age = (static_cast<std::uint32_t>(now_us / 1000) - *ms) & 0xFFFFFFu;
                if (last && age < 1000) {  // the first may have been on screen a while
                    samples.push_back(age);
                    seen.push_back({*ms, now_us});
                }
                last = ms;
            }
            std::this_thread::sleep_for(500us);
        }
    }
    client.kill();
    ts::eventually([&] { return ts::set_host_stop_event(events.path()); }, 5s);
    host.wait();
    for (const auto& [stage, count] : stage_counts(stage_log)) std::printf("%s: %zu pictures\n", stage.c_str(), count);
    if (samples.empty()) {
        state.SkipWithError("no new picture came");
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["pictures"] = static_cast<double>(samples.size());
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["p99_ms"] = percentile(samples, 0.99);

    const StageSplit split = split_stages(stage_log, seen);
    state.counters["joined"] = static_cast<double>(split.joined);
    std::printf("%-10s %8s %8s   (%zu of %zu pictures joined)\n", "stage", "p50_ms", "p99_ms", split.joined, seen.size());
    for (const std::string& stage : kStages) {
        const auto found = split.durations_ms.find(stage);
        if (found == split.durations_ms.end()) continue;
        std::vector<double> sorted = found->second;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-10s %8.2f %8.2f\n", stage.c_str(), percentile(sorted, 0.5), percentile(sorted, 0.99));
        state.counters[stage + "_p50"] = percentile(sorted, 0.5);
        state.counters[stage + "_p99"] = percentile(sorted, 0.99);
    }
}
BENCHMARK(BM_GlassToGlass)->ArgNames({"instant", "fallback"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
