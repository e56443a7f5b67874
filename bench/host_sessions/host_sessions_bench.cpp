// quillmarsh-host on its synthetic display, inside a private network with the local backend, meets
// the test viewer for many sessions in a row; its resident memory and threads once idle after the
// first session and after the last show what each session leaves behind. QUILLMARSH_BENCH_SESSIONS
// sets how many (60 by default); QUILLMARSH_BENCH_HOST_PROGRAM runs another build of the host, to
// compare two.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/test_support/viewer_sessions.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;

// Past the blocking pool's keep-alive, so its idle threads have gone.
constexpr auto kQuiet = 12s;
constexpr auto kPatience = 60s;

int session_count() {
    const char* text = std::getenv("QUILLMARSH_BENCH_SESSIONS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 60;
}

std::string host_program() {
    const char* other = std::getenv("QUILLMARSH_BENCH_HOST_PROGRAM");
    return other && *other ? other : QUILLMARSH_HOST_PROGRAM;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

void BM_IdleHostAfterSessions(benchmark::State& state) {
    if (auto isolated = ts::enter_private_network(); !isolated) {
        state.SkipWithError(("no private network: " + isolated.error().chain_text()).c_str());
        return;
    }
    testing::TempDir folder, events;
    // The development authority: the demo build trusts it without test hooks.
    auto backend = local_backend::LocalBackend::start({.development_authority = true});
    auto stun = ts::StunResponder::start("127.0.0.1:0");
    if (!backend || !stun) {
        state.SkipWithError("the backend or the STUN responder did not start");
        return;
    }
    auto environment = ts::host_environment(**backend, folder.path(), events.path(), (*stun)->url());
    environment["QUILLMARSH_SYNTHETIC"] = "1";
    auto device = ts::pair_host(host_program(), **backend, environment);
    if (!device) {
        state.SkipWithError(("the host did not pair: " + device.error().chain_text()).c_str());
        return;
    }
    ts::ChildProcess host(host_program(), {"run", "--background"}, ts::environment_entries(environment));
    if (!ts::eventually([&] { return (*backend)->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; })) {
        state.SkipWithError("the host did not join its channel");
        return;
    }
    const int sessions = session_count();
    for (auto _ : state) {
        auto before = ts::settled_figures(host.pid(), kQuiet, kPatience);
        std::optional<ts::ProcessFigures> after_one;
        for (int i = 1; i <= sessions; ++i) {
            if (auto ran = ts::run_viewer_session(**backend, *device, fmt::format("bench-session-{}", i), folder.path() / "host.log"); !ran) {
                state.SkipWithError(fmt::format("session {}: {}", i, ran.error().chain_text()).c_str());
                return;
            }
            if (i == 1) {
                auto figures = ts::settled_figures(host.pid(), kQuiet, kPatience);
                if (figures) after_one = *figures;
            }
        }
        auto after_all = ts::settled_figures(host.pid(), kQuiet, kPatience);
        if (!before || !after_one || !after_all) {
            state.SkipWithError("the host's figures could not be read");
            return;
        }
        state.counters["sessions"] = sessions;
        state.counters["rss_mib_before"] = mib(before->rss_kib);
        state.counters["rss_mib_after_1"] = mib(after_one->rss_kib);
        state.counters["rss_mib_after_all"] = mib(after_all->rss_kib);
        state.counters["rss_growth_pct"] =
            100.0 * (static_cast<double>(after_all->rss_kib) / static_cast<double>(after_one->rss_kib) - 1.0);
        state.counters["threads_before"] = before->threads;
        state.counters["threads_after_1"] = after_one->threads;
        state.counters["threads_after_all"] = after_all->threads;
    }
    (void)ts::eventually([&] { return ts::set_host_stop_event(events.path()); }, 5s);
    host.wait();
}
BENCHMARK(BM_IdleHostAfterSessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
