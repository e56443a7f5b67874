// How evenly the session window shows the host's pictures, as the viewer's own report to the host says
// it: quillmarsh-client's session window on a private Xvfb against quillmarsh-host's synthetic picture,
// once over a path whose token bucket makes pictures arrive unevenly and once over a path that loses
// some of the video on purpose. After a minute the viewer sends its statistics ("viewer-stats") and the
// host logs them: the smoothing delay, the present intervals' percentiles, the pictures shown late,
// skipped and the freezes. How many come late depends on how busy the machine is, so no count is judged.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "quillmarsh/test_support/private_network.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

// The host's line for one viewer report; the present intervals only when pictures came faster than 25 a second.
struct ViewerReport {
    double seconds = 0, fps = 0;
    int freezes = 0, freeze_ms = 0;
    std::optional<double> jitter_buffer_ms;  // the smoothing delay; 0 when pictures are shown as they come
    bool intervals = false;
    double p50 = 0, p95 = 0, p99 = 0;
    int late = 0, skipped = 0;
};

std::optional<ViewerReport> last_viewer_report(const std::string& host_log) {
    static const std::regex line(
        R"(viewer, last (\d+) s: ([\d.]+) fps decoded, \d+ dropped, (\d+) freezes \((\d+) ms\)[^\n]*?jitter buffer (\S+) ms[^\n]*)");
    static const std::regex intervals(R"(frame time p50 ([\d.]+) p95 ([\d.]+) p99 ([\d.]+) ms while moving, (\d+) shown late here, )"
                                      R"((\d+) skipped here)");
    std::optional<ViewerReport> last;
    for (auto it = std::sregex_iterator(host_log.begin(), host_log.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        ViewerReport r{std::stod(m[1]), std::stod(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        if (m[5] != "?") r.jitter_buffer_ms = std::stod(m[5]);
        const std::string text = m[0];
        std::smatch i;
        if (std::regex_search(text, i, intervals)) {
            r.intervals = true;
            r.p50 = std::stod(i[1]);
            r.p95 = std::stod(i[2]);
            r.p99 = std::stod(i[3]);
            r.late = std::stoi(i[4]);
            r.skipped = std::stoi(i[5]);
        }
        last = r;
    }
    return last;
}

std::string describe(const ViewerReport& r) {
    return fmt::format("{} s at {} fps, jitter buffer {} ms: p50 {} p95 {} p99 {} ms, {} late, {} skipped, {} freezes ({} ms)",
                       r.seconds, r.fps, r.jitter_buffer_ms ? fmt::format("{}", *r.jitter_buffer_ms) : "?", r.p50, r.p95,
                       r.p99, r.late, r.skipped, r.freezes, r.freeze_ms);
}

struct PathCase {
    const char* name;
    std::function<Result<void>()> shape;
    bool needs_full_rate;
    // Small pictures keep a sanitized host at its full rate on a shared machine.
    bool small_pictures;
    // What is wrong with the report; empty when it is as the path wants it.
    std::function<std::string(const ViewerReport&)> fault;
};

void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

const PathCase kPaths[] = {
    {"uneven_arrivals", [] { return ts::limit_private_rate("60mbit"); }, true, false,
     [](const ViewerReport& r) -> std::string {
         // Shown on the pictures' own timeline: they wait out a smoothing delay instead of showing as they come.
         if (!r.jitter_buffer_ms || *r.jitter_buffer_ms <= 0) return "pictures were shown as they came, without a smoothing delay";
         if (!r.intervals) return "no present intervals in the report";
         if (!(r.p50 <= r.p95 && r.p95 <= r.p99)) return "the present intervals' percentiles are out of order";
         return {};
     }},
    // At a low rate retransmissions repair every loss before its picture is due, so nothing freezes.
    {"pictures_lost", [] { return ts::drop_private_udp_share(3); }, true, true,
     [](const ViewerReport& r) -> std::string {
         if (r.freezes + r.late + r.skipped == 0) return "lost pictures left no freeze, late or skipped picture";
         if (r.freezes > 0 && r.freeze_ms == 0) return "freezes without their length";
         return {};
     }},
};

class VideoSmoothness : public ts::SessionWindowTest, public ::testing::WithParamInterface<PathCase> {
protected:
    void TearDown() override {
        ts::clear_private_path();
        SessionWindowTest::TearDown();
    }
};

TEST_P(VideoSmoothness, TheViewersReportShowsHowEvenlyPicturesReachedTheScreen) {
    const PathCase& path = GetParam();
    environment["QUILLMARSH_DISABLE_FLEXFEC"] = "1";
    ASSERT_TRUE(start_host());
    if (path.small_pictures) save_client_settings(R"("resolution": 360)");
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);
    ASSERT_TRUE(client.wait_until([&] { return client_log().find("first frame on screen") != std::string::npos; }, 30s))
        << client.output() << client_log() << host_log();
    auto shaped = path.shape();
    ASSERT_TRUE(shaped) << shaped.error().chain_text();

    // The first report covers the first minute on screen.
    std::optional<ViewerReport> report;
    ASSERT_TRUE(client.wait_until(
        [&] {
            report = last_viewer_report(host_log());
            return report.has_value();
        },
        120s))
        << "no viewer report\n" << host_log() << client_log();
    // Judged at the host's full rate only; a machine too busy to encode 30 pictures a second shows neither.
    if (path.needs_full_rate && report->fps < 30) GTEST_SKIP() << "the host streamed " << report->fps << " fps: " << describe(*report);
    const std::string fault = path.fault(*report);
    EXPECT_TRUE(fault.empty()) << fault << ": " << describe(*report) << "\n" << client_log();
}

INSTANTIATE_TEST_SUITE_P(Paths, VideoSmoothness, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
