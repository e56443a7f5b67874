#include "quillmarsh/test_support/headless_viewer_test.hpp"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "quillmarsh/http/client.hpp"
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

std::filesystem::path HeadlessViewerTest::client_folder() const { return folder.path() / "data" / "Quillmarsh"; }

std::string HeadlessViewerTest::client_log() const { return file_text(client_folder() / "logs" / "client.log"); }

}  // namespace quillmarsh::test_support
