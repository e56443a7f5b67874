// The home window as it starts: quillmarsh-client without a link on a private Xvfb, signed in, against
// the local backend with one paired computer. Each run starts the process and reads the window until
// its native view is drawn (the first paint: the sign-in button on screen), until the computer's entry
// is (the list after its first refresh, by the native view or the page) and until the home page covers
// the window (its background colour in the corner), all from the process start; then closes the window.
// Medians over the runs, in ms. The backend listens where the demo's build (no test hooks) looks for
// it, with the development authority it trusts, so that build runs here too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/platform/home_window.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
namespace ts = test_support;
namespace pw = platform::window;

constexpr std::uint16_t kShippedBackendPort = 47443;
// The home page's background (its style sheet).
constexpr std::array<int, 3> kPageBackground{242, 242, 242};

bool drawn_at(const ts::WindowImage& image, const pw::HomeViewPlace& place) {
    if (image.width < place.x + place.width || image.height < place.y + place.height) return false;
    const auto background = image.at(0, 0);
    for (int y = place.y; y < place.y + place.height; ++y) {
        for (int x = place.x; x < place.x + place.width; ++x) {
            if (image.at(x, y) != background) return true;
        }
    }
    return false;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_HomeWindowStart(benchmark::State& state) {
    auto xvfb = ts::Xvfb::start(1920, 1080);
    if (!xvfb) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    testing::TempDir folder, events;
    auto backend = local_backend::LocalBackend::start({.port = kShippedBackendPort, .development_authority = true}).value();
    if (!ts::sign_in_viewer(*backend, folder.path())) {
        state.SkipWithError("no sign-in");
        return;
    }
    auto environment = ts::host_environment(*backend, folder.path() / "host", events.path());
    if (!ts::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment)) {
        state.SkipWithError("the host did not pair");
        return;
    }
    std::vector<double> painted, listed, paged;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        ts::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {}, {"DISPLAY=" + xvfb->display()});
        unsigned long window = 0;
        std::optional<double> paint_ms, list_ms, page_ms;
        ts::eventually(
            [&] {
                if (window == 0) window = ts::find_top_level_window(xvfb->display(), "Quillmarsh");
                if (window == 0) return false;
                auto image = ts::read_window_image(xvfb->display(), window);
                if (!image) return false;
                const double since = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                if (!paint_ms && drawn_at(*image, pw::kSignInButton)) paint_ms = since;
                if (!list_ms && drawn_at(*image, pw::kFirstComputer)) list_ms = since;
                if (!page_ms && image->at(0, 0) == kPageBackground) page_ms = since;
                return list_ms.has_value() && page_ms.has_value();
            },
            30s, 1ms);
        if (window != 0) ts::request_window_close(xvfb->display(), window);
        client.wait();
        if (!paint_ms || !list_ms || !page_ms) {
            state.SkipWithError("the window did not show its list and its page");
            return;
        }
        painted.push_back(*paint_ms);
        listed.push_back(*list_ms);
        paged.push_back(*page_ms);
    }
    state.counters["first_paint_ms"] = median(painted);
    state.counters["list_shown_ms"] = median(listed);
    state.counters["page_shown_ms"] = median(paged);
}
BENCHMARK(BM_HomeWindowStart)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
