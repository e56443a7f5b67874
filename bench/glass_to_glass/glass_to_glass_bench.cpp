// Glass to glass at 60 pictures a second: quillmarsh-host on its synthetic 1080p source (whose bar code
// carries the wall clock's milliseconds when the picture was made), quillmarsh-client showing it in its
// session window on a private Xvfb, both real programs in a private network with the local backend. The
// bar code row of the window is read about every half millisecond; the first time a new value shows, the
// wall clock minus that value is one sample. 30 s of samples: median, p95 and p99 in ms, and how many
// pictures a second reached the window. Reading the screen adds up to a poll interval; the X server's copy
// of the window is the glass.
// Both programs write their stage log for the run, so each sample splits into the stages it went
// through (p50 and p99 of each, printed and as counters). The backend listens where the shipped
// build looks for it, with the development authority it trusts, so the release build runs here too.
// Our cases: the viewer's default even motion or its saved setting "instant", each with the window's GL
// renderer (on Xvfb a software rasteriser, as a computer without a GPU has) or its fallback renderer, each
// asking for 1080 and for 720 lines. Headless Chromium views the same host at both heights instead (the
// browser bridge): its page reads the bar code of every frame it shows, at the instant Chromium expects it
// on screen. The run ends with one table of every case beside Chromium's at its height; a case that could
// not run fails the run with its reason.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "quillmarsh/testing/eventually.hpp"
#include "screen_bar_code.hpp"
#include "settings/settings_store.hpp"
#include "stage_split.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

constexpr auto kMeasured = 30s;
constexpr int kChromiumFrames = 30 * 60;

// One case's line of the closing table.
struct CaseFigures {
    std::string name;
    std::int64_t lines_asked = 0;
    bool chromium = false;
    double median = 0, p95 = 0, p99 = 0;
    std::optional<double> per_second;  // the page counts its frames, not their time
    std::string lines_at_end;
};

std::vector<CaseFigures>& case_figures() {
    static std::vector<CaseFigures> figures;
    return figures;
}

std::vector<std::string>& case_failures() {
    static std::vector<std::string> failures;
    return failures;
}

// A case that cannot run fails the whole run with its reason.
void fail_case(benchmark::State& state, const std::string& name, const std::string& reason) {
    case_failures().push_back(name + ": " + reason);
    state.SkipWithError(reason.c_str());
}

std::int64_t wall_us() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
}

double percentile(const std::vector<double>& sorted, double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// The height of the last pictures the viewer's log names ("video pictures 1920x1080").
std::string last_picture_lines(const std::string& client_log) {
    constexpr std::string_view kLine = "video pictures ";
    const auto at = client_log.rfind(kLine);
    if (at == std::string::npos) return "?";
    const auto x = client_log.find('x', at + kLine.size());
    if (x == std::string::npos) return "?";
    const auto end = client_log.find_first_not_of("0123456789", x + 1);
    return client_log.substr(x + 1, end == std::string::npos ? std::string::npos : end - x - 1);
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

// The counters and the closing table's line of a case with `samples` (sorted) over the measured time.
void record_figures(benchmark::State& state, CaseFigures figures, const std::vector<double>& samples) {
    figures.median = percentile(samples, 0.5);
    figures.p95 = percentile(samples, 0.95);
    figures.p99 = percentile(samples, 0.99);
    figures.per_second = static_cast<double>(samples.size()) / std::chrono::duration<double>(kMeasured).count();
    state.counters["pictures"] = static_cast<double>(samples.size());
    state.counters["per_second"] = *figures.per_second;
    state.counters["median_ms"] = figures.median;
    state.counters["p95_ms"] = figures.p95;
    state.counters["p99_ms"] = figures.p99;
    case_figures().push_back(std::move(figures));
}

void BM_GlassToGlass(benchmark::State& state) {
    const bool instant = state.range(0) == 1, fallback = state.range(1) == 1;
    const std::int64_t lines = state.range(2);
    const std::string name = fmt::format("{} {} {}p", instant ? "instant" : "even", fallback ? "fallback" : "GL", lines);
    auto xvfb = ts::Xvfb::start(1920, 1080);
    if (!xvfb) return fail_case(state, name, "Xvfb did not start");
    auto host = GlassHost::start();
    if (!host) return fail_case(state, name, host.error().chain_text());
    if (instant) {
        const auto path = viewer::settings::settings_path();
        const viewer::settings::SavedEntry entry{.computer_key = (*host)->device_id(),
                                                 .settings = json::Value(json::Object{{"motion", "instant"}})};
        if (!path || !viewer::settings::save_settings(*path, entry, 0, viewer::settings::kSettingsLockWait)) {
            return fail_case(state, name, "could not save the viewer's settings");
        }
    }
    const std::string stage_setting = "QUILLMARSH_STAGE_LOG=" + (*host)->stage_log().string();
    const std::string renderer_setting = std::string("QUILLMARSH_FORCE_FALLBACK_RENDERER=") + (fallback ? "1" : "0");
    ts::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--height", std::to_string(lines), (*host)->link()},
                            {"DISPLAY=" + xvfb->display(), stage_setting, renderer_setting});

    // A loaded machine starts the window late: the waits only end a run that hangs.
    unsigned long window = 0;
    testing::eventually([&] { return (window = ts::find_top_level_window(xvfb->display(), "Quillmarsh")) != 0; });
    auto screen = window != 0 ? ScreenBarCode::open(xvfb->display(), window) : nullptr;
    if (!screen) return fail_case(state, name, "no window within a minute: " + (*host)->client_log());
    // The window shows the picture once the first bar code reads.
    if (!testing::eventually([&] { return screen->read().has_value(); })) {
        return fail_case(state, name, "no bar code on screen within a minute: " + (*host)->client_log());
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
    (*host)->stop();
    if (samples.empty()) return fail_case(state, name, "no new picture came: " + (*host)->client_log());
    std::sort(samples.begin(), samples.end());
    record_figures(state, {.name = name, .lines_asked = lines, .lines_at_end = last_picture_lines((*host)->client_log())}, samples);
    print_split(state, (*host)->stage_log(), seen);
}
BENCHMARK(BM_GlassToGlass)
    ->ArgNames({"instant", "fallback", "lines"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1080, 720}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
    const std::int64_t lines = state.range(0);
    const std::string name = fmt::format("Chromium {}p", lines);
    auto host = GlassHost::start();
    if (!host) return fail_case(state, name, host.error().chain_text());
    std::string printed;
    int exit_code = -1;
    for (auto _ : state) {
        ts::ChildProcess bridge(QUILLMARSH_BRIDGE_PROGRAM, {"--height", std::to_string(lines), "--frames",
                                                            std::to_string(kChromiumFrames), "--deadline-ms", "45000", "--glass",
                                                            (*host)->link()});
        while (auto line = bridge.read_line(60s)) printed += *line + "\n";
        exit_code = bridge.wait();
    }
    (*host)->stop();
    const auto glass = page_glass(printed);
    if (!glass) return fail_case(state, name, fmt::format("the page read no bar code (bridge exit {}): {}", exit_code, printed));
    const auto figure = [&](const char* key) {
        const json::Value* value = glass->find(key);
        return value && !value->is_null() ? value->to_double() : 0.0;
    };
    CaseFigures figures{.name = name, .lines_asked = lines, .chromium = true, .lines_at_end = std::to_string(lines) + " asked"};
    figures.median = figure("p50");
    figures.p95 = figure("p95");
    figures.p99 = figure("p99");
    state.counters["pictures"] = figure("samples");
    state.counters["median_ms"] = figures.median;
    state.counters["p95_ms"] = figures.p95;
    state.counters["p99_ms"] = figures.p99;
    state.counters["received_p50"] = figure("receivedToShownP50");
    state.counters["received_p99"] = figure("receivedToShownP99");
    std::printf("Chromium %lldp: median %.0f ms, p99 %.0f ms; received to shown p50 %.2f ms\n", static_cast<long long>(lines),
                figures.median, figures.p99, figure("receivedToShownP50"));
    case_figures().push_back(std::move(figures));
}
BENCHMARK(BM_GlassToGlassChromium)->ArgName("lines")->Arg(1080)->Arg(720)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Every case beside Chromium's at the height it asked for.
void print_table() {
    std::printf("\n%-22s %9s %7s %7s %10s %12s %13s\n", "case", "median_ms", "p95_ms", "p99_ms", "pictures/s", "lines_at_end",
                "ours/Chromium");
    for (const CaseFigures& c : case_figures()) {
        std::string ratio = "-";
        const auto chromium = std::find_if(case_figures().begin(), case_figures().end(), [&](const CaseFigures& other) {
            return other.chromium && other.lines_asked == c.lines_asked;
        });
        if (!c.chromium && chromium != case_figures().end() && chromium->median > 0) {
            ratio = fmt::format("{:.2f}", c.median / chromium->median);
        }
        const std::string per_second = c.per_second ? fmt::format("{:.1f}", *c.per_second) : "-";
        std::printf("%-22s %9.1f %7.1f %7.1f %10s %12s %13s\n", c.name.c_str(), c.median, c.p95, c.p99, per_second.c_str(),
                    c.lines_at_end.c_str(), ratio.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    for (const std::string& failure : case_failures()) std::printf("FAILED %s\n", failure.c_str());
    return case_failures().empty() ? 0 : 1;
}
