#include "quillmarsh/test_support/viewer_sessions.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::test_support {
namespace {

namespace pc = rtc::peer_connection;
namespace signal = records::signal;
using quillmarsh::testing::eventually;
using quillmarsh::testing::kEventDeadline;

Result<void> wait_answer(TestViewer& viewer) {
    for (;;) {
        auto reply = viewer.next_signal(kEventDeadline);
        if (!reply) return fail("no answer from the host");
        if (std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply)) {
            return fail(fmt::format("the host refused: {}", records::serialize_signal_message(*reply)));
        }
        if (std::holds_alternative<signal::Answer>(*reply)) return {};
    }
}

bool video_arrived(const TestViewer& viewer) {
    for (const auto& added : viewer.remote_tracks()) {
        if (added.track->kind() == pc::MediaKind::Video && added.track->try_read()) return true;
    }
    return false;
}

// Reads the control channel until the stream-config has come; `seen` stays once it has, since
// the messages read are gone.
bool stream_configured(TestViewer& viewer, bool& seen) {
    while (!seen) {
        auto message = viewer.next_message("control", std::chrono::milliseconds(0));
        if (!message) break;
        seen = message->starts_with(R"({"type":"stream-config")");
    }
    return seen;
}

// How many times the host's log says a viewer left.
std::size_t viewers_left(const std::filesystem::path& host_log) {
    std::ifstream log(host_log);
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);) count += line.find("viewer left") != std::string::npos;
    return count;
}

}  // namespace

Result<ProcessFigures> process_figures(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    if (!status) return fail(fmt::format("no status of process {}", pid));
    ProcessFigures figures;
    bool rss = false, threads = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "VmRSS:") rss = static_cast<bool>(fields >> figures.rss_kib);
        if (name == "Threads:") threads = static_cast<bool>(fields >> figures.threads);
    }
    if (!rss || !threads) return fail(fmt::format("process {} gave no VmRSS or Threads", pid));
    return figures;
}

std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<ProcessFigures> settled_figures(pid_t pid, std::chrono::seconds quiet, std::chrono::seconds patience) {
    const auto limit = std::chrono::steady_clock::now() + patience;
    auto last = process_figures(pid);
    if (!last) return last;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit && std::chrono::steady_clock::now() - since < quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto now = process_figures(pid);
        if (!now) return now;
        if (now->threads != last->threads) since = std::chrono::steady_clock::now();
        last = now;
    }
    return last;
}

Result<void> run_viewer_session(local_backend::LocalBackend& backend, const local_backend::Device& device,
                                std::string session_id, const std::filesystem::path& host_log) {
    const std::size_t left_before = viewers_left(host_log);
    auto grant = ViewerGrant::issue(backend, device, std::move(session_id));
    if (!grant) return fail(grant.error().context("no grant"));
    auto joined = TestViewer::join(std::move(*grant));
    if (!joined) return fail(joined.error().context("the viewer did not join"));
    TestViewer& viewer = **joined;
    if (auto offered = viewer.offer(); !offered) return fail(offered.error().context("no offer"));
    if (auto answered = wait_answer(viewer); !answered) return answered;
    if (!viewer.wait_channels_open(kEventDeadline)) {
        return fail(fmt::format("the channels did not open: {}", fmt::join(viewer.errors(), "; ")));
    }
    bool configured = false, video = false;
    if (!eventually([&] { return stream_configured(viewer, configured); })) return fail("no stream-config");
    if (!eventually([&] { return video = video || video_arrived(viewer); })) return fail("no video packet");
    if (auto said = viewer.send(viewer.bye()); !said) return fail(said.error().context("no bye"));
    if (!eventually([&] { return viewers_left(host_log) > left_before; })) return fail("the host did not see the viewer leave");
    return {};
}

}  // namespace quillmarsh::test_support
