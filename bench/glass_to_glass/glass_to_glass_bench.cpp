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
// A fifth run has headless Chromium view the same host instead (the browser bridge): its page reads
// the bar code of every frame it shows, at the instant Chromium expects it on screen; the run prints
// its median beside each of ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "glass_host.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "screen_bar_code.hpp"
#include "settings/settings_store.hpp"
#include "stage_split.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

constexpr auto kMeasured = 30s;
constexpr int kChromiumFrames = 30 * 60;

// Each of our runs' median by its name, for the side by side.
std::map<std::string, double>& our_medians() {
    static std::map<std::string, double> medians;
    return medians;
}

std::int64_t wall_us() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
}

double percentile(std::vector<double> sorted, double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

std::unique_ptr<GlassHost> start_host(benchmark::State& state) {
    auto host = GlassHost::start();
    if (!host) {
        state.SkipWithError(host.error().chain_text().c_str());
        return nullptr;
    }
    return std::move(*host);
}

void print_split(benchmark::State& state, const std::filesystem::path& stage_log, const std::vector<GlassSample>& seen) {
    for (const auto& [stage, count] : stage_counts(stage_log)) std::printf("%s: %zu pictures\n", stage.c_str(), count);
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

void BM_GlassToGlass(benchmark::State& state) {
    auto xvfb = ts::Xvfb::start(1920, 1080);
    if (!xvfb) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    auto host = start_host(state);
    if (!host) return;
    if (state.range(0) == 1) {
        const auto path = viewer::settings::settings_path();
        const viewer::settings::SavedEntry entry{.computer_key = host->device_id(),
                                                 .settings = json::Value(json::Object{{"motion", "instant"}})};
        if (!path || !viewer::settings::save_settings(*path, entry, 0, viewer::settings::kSettingsLockWait)) {
            state.SkipWithError("could not save the viewer's settings");
            return;
        }
    }
    const std::string stage_setting = "QUILLMARSH_STAGE_LOG=" + host->stage_log().string();
    const std::string fallback_setting = std::string("QUILLMARSH_FORCE_FALLBACK_RENDERER=") + (state.range(1) == 1 ? "1" : "0");
    ts::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {host->link()}, {"DISPLAY=" + xvfb->display(), stage_setting, fallback_setting});

    unsigned long window = 0;
    ts::eventually([&] { return (window = ts::find_top_level_window(xvfb->display(), "Quillmarsh")) != 0; }, 10s);
    auto screen = window != 0 ? ScreenBarCode::open(xvfb->display(), window) : nullptr;
    if (!screen) {
        state.SkipWithError("no window");
        return;
    }
    // The window shows the picture once the first bar code reads.
    if (!ts::eventually([&] { return screen->read().has_value(); }, 15s)) {
        std::printf("%s\n", host->client_log().c_str());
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
    host->stop();
    if (samples.empty()) {
        state.SkipWithError("no new picture came");
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["pictures"] = static_cast<double>(samples.size());
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    const std::string run = std::string(state.range(0) == 1 ? "instant" : "even") + (state.range(1) == 1 ? " fallback" : " GL");
    our_medians()[run] = percentile(samples, 0.5);
    print_split(state, host->stage_log(), seen);
}
BENCHMARK(BM_GlassToGlass)->ArgNames({"instant", "fallback"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The page's figures from the bridge's "page: {...}" line.
std::optional<json::Value> page_glass(const std::string& printed) {
    const auto at = printed.find("page: ");
    if (at == std::string::npos) return std::nullopt;
    const auto end = printed.find('\n', at);
    auto report = json::parse(std::string_view(printed).substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
    if (!report) return std::nullopt;
    const json::Value* glass = report->find("glass");
    const json::Value* samples = glass ? glass->find("samples") : nullptr;
    if (samples == nullptr || samples->to_double() < 1) return std::nullopt;
    return *glass;
}

void BM_GlassToGlassChromium(benchmark::State& state) {
    auto host = start_host(state);
    if (!host) return;
    std::string printed;
    int exit_code = -1;
    for (auto _ : state) {
        ts::ChildProcess bridge(QUILLMARSH_BRIDGE_PROGRAM, {"--height", "1080", "--frames", std::to_string(kChromiumFrames),
                                                            "--deadline-ms", "45000", "--glass", host->link()});
        while (auto line = bridge.read_line(60s)) printed += *line + "\n";
        exit_code = bridge.wait();
    }
    host->stop();
    const auto glass = page_glass(printed);
    if (!glass) {
        state.SkipWithError(("the page read no bar code (bridge exit " + std::to_string(exit_code) + "): " + printed).c_str());
        return;
    }
    const auto figure = [&](const char* name) {
        const json::Value* value = glass->find(name);
        return value && !value->is_null() ? value->to_double() : 0.0;
    };
    const double median = figure("p50");
    state.counters["pictures"] = figure("samples");
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = figure("p95");
    state.counters["p99_ms"] = figure("p99");
    state.counters["received_p50"] = figure("receivedToShownP50");
    state.counters["received_p99"] = figure("receivedToShownP99");
    std::printf("Chromium: median %.0f ms, p99 %.0f ms; received to shown p50 %.2f ms\n", median, figure("p99"),
                figure("receivedToShownP50"));
    for (const auto& [name, ours] : our_medians()) {
        std::printf("side by side: %s median %.0f ms, Chromium %.0f ms (ours %.2f of Chromium's)\n", name.c_str(), ours, median,
                    median > 0 ? ours / median : 0.0);
    }
}
BENCHMARK(BM_GlassToGlassChromium)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
