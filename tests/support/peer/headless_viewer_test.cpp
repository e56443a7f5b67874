#include "quillmarsh/test_support/headless_viewer_test.hpp"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "quillmarsh/http/client.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"

namespace quillmarsh::test_support {

using namespace std::chrono_literals;

std::optional<HeadlessStats> headless_stats(const std::string& line) {
    static const std::regex stats(R"(^video (\d+) fps .* \| keyframes (\d+) \| audio packets \d+$)");
    std::smatch match;
    if (!std::regex_match(line, match, stats)) return std::nullopt;
    return HeadlessStats{std::stoi(match[1]), std::stoi(match[2])};
}

void HeadlessViewerTest::SetUp() {
    LiveHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The client inherits these; this process stores its sign-in where it looks.
    ::setenv("QUILLMARSH_STUN_URLS", stun->url().c_str(), 1);
    ::unsetenv("DISPLAY");
    // Without a session bus libdbus forks dbus-launch from the client's controller thread; under the
    // sanitizers that child can hang in the allocator and outlive the test, spinning. A bus that
    // answers nobody keeps the fork from happening.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmarsh-tests-no-bus", 0);
    if (!viewer_signed_in_at_start()) {
        point_viewer_at(*backend, folder.path());
        return;
    }
    auto signed_in = sign_in_viewer(*backend, folder.path());
    ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
}

void HeadlessViewerTest::start_host(const std::filesystem::path& program) {
    auto paired = pair_host(program, *backend, environment);
    ASSERT_TRUE(paired) << paired.error().chain_text();
    device = std::move(*paired);
    host = std::make_unique<ChildProcess>(program, std::vector<std::string>{"run", "--background"},
                                          environment_entries(environment));
    ASSERT_TRUE(eventually(
        [&] { return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; }))
        << "the host did not join its channel\n" << host_log();
}

std::optional<std::string> HeadlessViewerTest::post_to_backend(const std::string& path, const std::string& body) const {
    auto client = http::Client::create({.total_limit = 5s, .ca_file = backend->ca_path()});
    EXPECT_TRUE(client);
    if (!client) return std::nullopt;
    auto answer = client->post(backend->origin() + path, "application/json", body);
    if (!answer || answer->status != 200 || !answer->body) return std::nullopt;
    return *answer->body;
}

std::string HeadlessViewerTest::connect_link() const {
    if (!device) return "";
    auto link = dashboard_connect_link(*backend, device->id);
    EXPECT_TRUE(link) << link.error().chain_text();
    return link ? *link : "";
}

void HeadlessViewerTest::stop_host() {
    ASSERT_TRUE(host);
    EXPECT_TRUE(eventually([&] { return set_host_stop_event(events.path()); }));
    auto ended = std::async(std::launch::async, [&] { return host->wait(); });
    if (ended.wait_for(quillmarsh::testing::kEventDeadline) != std::future_status::ready) {
        ::kill(host->pid(), SIGKILL);
        ADD_FAILURE() << "the stop event did not end the host";
    }
    EXPECT_EQ(ended.get(), 0) << host_log();
}

std::filesystem::path HeadlessViewerTest::client_folder() const { return folder.path() / "data" / "Quillmarsh"; }

std::string HeadlessViewerTest::client_log() const { return file_text(client_folder() / "logs" / "client.log"); }

std::string HeadlessViewerTest::host_log() const {
    return file_text(host_folder() / "host.log") + host_sanitizer_reports();
}

}  // namespace quillmarsh::test_support
