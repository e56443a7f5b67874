// quillmarsh-client --headless streams quillmarsh-host run's synthetic display inside the private
// network, bound to its one address. The test takes that address away for 13 s: longer than the
// viewer's first restart attempt (disconnected after about 5 s, the attempt 5 s later), shorter than
// the host's 15 s wait for a lost viewer. Signalling stays on 127.0.0.1, so the stream can only come
// back through the viewer's ICE restart.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "quillmarsh/test_support/h264_dump.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCut = 13s;

// Frames per second of a statistics line, none for other lines.
std::optional<int> stats_fps(const std::optional<std::string>& line) {
    const auto stats = line ? test_support::headless_stats(*line) : std::nullopt;
    if (!stats) return std::nullopt;
    return stats->fps;
}

using PathRestart = test_support::HeadlessViewerTest;

TEST_F(PathRestart, TheStreamComesBackThroughAnIceRestartAfterTheAddressReturns) {
    // No server-reflexive candidates: a loopback STUN server would hand out 127.0.0.1, a path the cut leaves.
    environment["QUILLMARSH_STUN_URLS"] = "stun:127.0.0.1:9";
    ::setenv("QUILLMARSH_STUN_URLS", "stun:127.0.0.1:9", 1);
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    const auto dump = folder.path() / "out.h264";
    const std::string bind = std::string(test_support::kPrivateAddress) + ":0";
    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM,
                                      {"--headless", "3600", "--bind", bind, "--dump", dump.string(), link});

    std::string printed;
    const auto next_line = [&](std::chrono::milliseconds patience) {
        auto line = client.read_line(patience);
        if (line) printed += *line + "\n";
        return line;
    };
    // Streaming first.
    bool streaming = false;
    for (const auto until = Clock::now() + quillmarsh::testing::kEventDeadline; !streaming && !client.output_ended() && Clock::now() < until;) {
        auto line = next_line(1s);
        streaming = stats_fps(line).value_or(0) > 0;
    }
    ASSERT_TRUE(streaming) << printed << client_log();

    ASSERT_TRUE(test_support::remove_private_address());
    const auto cut_at = Clock::now();
    bool reconnecting = false;
    bool connected_during_cut = false;
    while (Clock::now() < cut_at + kCut && !client.output_ended()) {
        auto line = next_line(100ms);
        reconnecting = reconnecting || line == "Reconnecting";
        connected_during_cut = connected_during_cut || (reconnecting && line == "Connected");
    }
    const auto restore = test_support::restore_private_address();
    const std::uint32_t restored_ms = test_support::bar_code_clock_ms();
    ASSERT_TRUE(restore) << restore.error().chain_text();
    const std::size_t cut_end = printed.size();

    // Connected again, then pictures.
    bool connected_again = false;
    int streaming_lines = 0;
    for (const auto until = Clock::now() + quillmarsh::testing::kEventDeadline; streaming_lines < 2 && !client.output_ended() && Clock::now() < until;) {
        auto line = next_line(500ms);
        connected_again = connected_again || line == "Connected";
        if (connected_again && stats_fps(line).value_or(0) > 0) ++streaming_lines;
    }
    ::kill(client.pid(), SIGINT);
    while (next_line(quillmarsh::testing::kEventDeadline)) {
    }
    const int exit_code = client.wait();
    const std::string log = client_log();

    EXPECT_EQ(exit_code, 0) << printed << log;
    EXPECT_TRUE(reconnecting) << printed;
    EXPECT_FALSE(connected_during_cut) << "a path outlived the cut\n" << printed << log;
    EXPECT_TRUE(connected_again) << printed.substr(cut_end) << log << host_log();
    EXPECT_EQ(streaming_lines, 2) << "no pictures after the cut\n" << printed << log;
    for (const char* text : {"ICE restart offer sent", "ICE restart answered", "network path restored"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log << host_log();
    }
    EXPECT_NE(printed.find("\nended: Closed\n"), std::string::npos) << printed;

    // The dump decodes from its first frame to pictures drawn after the address came back.
    const test_support::DecodedDump decoded = test_support::decode_h264_dump(test_support::file_text(dump));
    EXPECT_EQ(decoded.errors, 0);
    int after_cut = 0;
    for (const auto& picture : decoded.pictures) {
        const auto ms = test_support::bar_code(picture);
        if (ms && ((*ms - restored_ms) & 0xFFFFFF) < 0x800000) ++after_cut;
    }
    EXPECT_GT(after_cut, 0) << "of " << decoded.pictures.size() << " pictures";
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
