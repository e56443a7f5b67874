// quillmarsh-host on its synthetic display and quillmarsh-client --headless, inside a private network
// with the local backend: the pictures the viewer gets in QUILLMARSH_BENCH_SECONDS (20 by default) over
// a clean path and over one that drops a share of every UDP packet, both ways. The counters are the
// pictures and the key frames the viewer needed. QUILLMARSH_BENCH_HOST_PROGRAM and
// QUILLMARSH_BENCH_CLIENT_PROGRAM run other builds of the two programs, to compare them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

int run_seconds() {
    const char* text = std::getenv("QUILLMARSH_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

std::string program(const char* variable, const char* built) {
    const char* other = std::getenv(variable);
    return other && *other ? other : built;
}

struct RunFigures {
    int pictures = 0;
    int keyframes = 0;
    int seconds_with_pictures = 0;
};

// Sums what the statistics lines of one headless run say, a line a second.
RunFigures read_run(const std::string& out) {
    RunFigures figures;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto stats = ts::headless_stats(out.substr(at, end - at));
        if (!stats) continue;
        figures.pictures += stats->fps;
        figures.keyframes = stats->keyframes;
        if (stats->fps > 0) ++figures.seconds_with_pictures;
    }
    return figures;
}

struct LossyPath {
    explicit LossyPath(unsigned percent) {
        if (percent > 0) shaped = ts::drop_private_udp_share(percent);
    }
    ~LossyPath() { ts::clear_private_path(); }
    Result<void> shaped;
};

void BM_PicturesOverALossyPath(benchmark::State& state) {
    const auto loss_percent = static_cast<unsigned>(state.range(0));
    const std::string host_program = program("QUILLMARSH_BENCH_HOST_PROGRAM", QUILLMARSH_HOST_PROGRAM);
    const std::string client_program = program("QUILLMARSH_BENCH_CLIENT_PROGRAM", QUILLMARSH_CLIENT_PROGRAM);
    if (auto isolated = ts::enter_private_network(); !isolated) {
        state.SkipWithError(("no private network: " + isolated.error().chain_text()).c_str());
        return;
    }
    quillmarsh::testing::TempDir folder, events;
    auto backend = local_backend::LocalBackend::start({.port = QUILLMARSH_BENCH_BACKEND_PORT, .development_authority = true});
    auto stun = ts::StunResponder::start("127.0.0.1:0");
    if (!backend || !stun) {
        state.SkipWithError("the backend or the STUN responder did not start");
        return;
    }
    auto environment = ts::host_environment(**backend, folder.path() / "host", events.path(), (*stun)->url());
    environment["QUILLMARSH_SYNTHETIC"] = "1";
    auto device = ts::pair_host(host_program, **backend, environment);
    if (!device) {
        state.SkipWithError(("the host did not pair: " + device.error().chain_text()).c_str());
        return;
    }
    ts::ChildProcess host(host_program, {"run", "--background"}, ts::environment_entries(environment));
    if (!ts::eventually([&] { return (*backend)->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; })) {
        state.SkipWithError("the host did not join its channel");
        return;
    }
    ::setenv("QUILLMARSH_STUN_URLS", (*stun)->url().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmarsh-bench-no-bus", 0);
    if (auto signed_in = ts::sign_in_viewer(**backend, folder.path()); !signed_in) {
        state.SkipWithError(("the viewer did not sign in: " + signed_in.error().chain_text()).c_str());
        return;
    }
    const int seconds = run_seconds();
    for (auto _ : state) {
        auto link = ts::dashboard_connect_link(**backend, device->id);
        if (!link) {
            state.SkipWithError(("no connect link: " + link.error().chain_text()).c_str());
            return;
        }
        LossyPath path(loss_percent);
        if (!path.shaped) {
            state.SkipWithError(("the path was not shaped: " + path.shaped.error().chain_text()).c_str());
            return;
        }
        const auto run = ts::run_captured(client_program, {"--headless", std::to_string(seconds), "--link-stdin"}, {},
                                          *link + "\n");
        const RunFigures figures = read_run(run.out);
        if (figures.pictures == 0) {
            state.SkipWithError(fmt::format("no picture in the run (exit {}): {}", run.exit_code, run.err).c_str());
            return;
        }
        state.counters["pictures"] = figures.pictures;
        state.counters["pictures_a_second"] = static_cast<double>(figures.pictures) / figures.seconds_with_pictures;
        state.counters["keyframes"] = figures.keyframes;
        // The next viewer waits until the host has seen this one leave.
        (void)ts::eventually([&] { return ts::file_text(folder.path() / "host" / "host.log").find("viewer left") != std::string::npos; },
                             10s);
    }
    (void)ts::eventually([&] { return ts::set_host_stop_event(events.path()); }, 5s);
    host.wait();
}
BENCHMARK(BM_PicturesOverALossyPath)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
