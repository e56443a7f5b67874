// quillmarsh-client --headless against quillmarsh-host run with its synthetic display, both paired
// with the local backend: the viewer's whole session as processes, and the stream it dumped,
// decoded. Everything lives in a private network namespace, since neither program gathers
// loopback candidates.

#include <gtest/gtest.h>

#include <signal.h>

#include "quillmarsh/test_support/h264_dump.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

// The synthetic display's size.
constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;

using test_support::DumpPicture;

struct Box {
    int left, top, right, bottom;  // right and bottom past the end
};

// The light square: where luma rises above the gradient's, below the bar code.
std::optional<Box> light_square(const DumpPicture& p, int first_row) {
    std::optional<Box> box;
    for (int row = first_row; row < p.height; row += 2) {
        for (int x = 0; x < p.width; x += 2) {
            if (p.luma(x, row) <= 150) continue;
            if (!box) box = Box{x, row, x + 1, row + 1};
            box = Box{std::min(box->left, x), std::min(box->top, row), std::max(box->right, x + 1), std::max(box->bottom, row + 1)};
        }
    }
    return box;
}

// Samples on a grid below the bar code, leaving out the light square and the coding's ringing
// around its edges: how many lie more than 8 from the gradient's green, y / H x 40 + 30.
int green_misses(const DumpPicture& p, int first_row, const Box& square) {
    constexpr int kMargin = 16;
    int misses = 0;
    for (int row = first_row; row < p.height; row += 37) {
        for (int x = 8; x < p.width; x += 61) {
            if (x >= square.left - kMargin && x < square.right + kMargin && row >= square.top - kMargin &&
                row < square.bottom + kMargin) {
                continue;
            }
            const int expected = static_cast<int>(static_cast<float>(row) / static_cast<float>(p.height) * 40.0f + 30.0f);
            if (std::abs(p.green(x, row) - expected) > 8) ++misses;
        }
    }
    return misses;
}

using ViewerSession = test_support::HeadlessViewerTest;

TEST_F(ViewerSession, TheHeadlessClientReceivesTheSyntheticPictureAndEndsClosed) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    const auto dump = folder.path() / "out.h264";
    const std::uint32_t started_ms = test_support::bar_code_clock_ms();
    // Its run outlasts any test; Ctrl-C ends it once two statistics lines showed pictures after a keyframe.
    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "3600", "--dump", dump.string(), link});
    std::string printed;
    int streaming_lines = 0;
    while (streaming_lines < 2) {
        auto line = client.read_line(quillmarsh::testing::kEventDeadline);
        if (!line) break;
        printed += *line + "\n";
        const auto stats = test_support::headless_stats(*line);
        if (stats && stats->fps > 0 && stats->keyframes >= 1) ++streaming_lines;
    }
    ::kill(client.pid(), SIGINT);
    while (auto line = client.read_line(quillmarsh::testing::kEventDeadline)) printed += *line + "\n";
    const int exit_code = client.wait();
    const std::uint32_t ended_ms = test_support::bar_code_clock_ms();

    EXPECT_EQ(exit_code, 0) << printed << client_log();
    EXPECT_NE(printed.find("connecting to " + device->name + " (" + device->id + ")"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\nended: Closed\n"), std::string::npos) << printed << client_log();
    EXPECT_EQ(streaming_lines, 2) << "no statistics with pictures and a keyframe\n" << printed << host_log();

    const std::string dumped = test_support::file_text(dump);
    // It begins with the keyframe's parameter sets, so the decoder starts at its first frame.
    ASSERT_GT(dumped.size(), 5u);
    EXPECT_EQ(dumped.substr(0, 4), std::string("\0\0\0\1", 4));
    EXPECT_EQ(dumped[4] & 0x1F, 7) << "the first NAL unit is no sequence parameter set";
    const test_support::DecodedDump decoded = test_support::decode_h264_dump(dumped);
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_FALSE(decoded.pictures.empty()) << "the dump holds no picture";
    std::optional<std::uint32_t> first, previous;
    int unreadable = 0, off_gradient = 0;
    for (const DumpPicture& picture : decoded.pictures) {
        ASSERT_EQ(picture.width, kHostWidth);
        ASSERT_EQ(picture.height, kHostHeight);
        const auto ms = test_support::bar_code(picture);
        if (!ms) {
            ++unreadable;
            continue;
        }
        // Within the run, counted modulo the bar code's 2^24 ms, and never going back.
        const std::uint32_t since_start = (*ms - started_ms) & 0xFFFFFF;
        EXPECT_LE(since_start, (ended_ms - started_ms) & 0xFFFFFF) << "a bar code time outside the run: " << *ms;
        if (previous) {
            EXPECT_LT((*ms - *previous) & 0xFFFFFF, 0x800000u) << "went back from " << *previous << " to " << *ms;
        }
        if (!first) first = ms;
        previous = ms;
        // The square is H / 6 wide and high; the rest is the gradient.
        const int below_bar = std::max(4, picture.width * 24 / 1920) + 8;
        const auto square = light_square(picture, below_bar);
        ASSERT_TRUE(square.has_value()) << "no light square";
        if (square->top > below_bar) {  // not cut by the bar code's rows
            EXPECT_NEAR(square->bottom - square->top, kHostHeight / 6, 8);
        }
        EXPECT_NEAR(square->right - square->left, kHostHeight / 6, 8);
        if (green_misses(picture, below_bar, *square) > 0) ++off_gradient;
    }
    EXPECT_EQ(unreadable, 0) << "of " << decoded.pictures.size() << " pictures";
    if (first && decoded.pictures.size() > 1) {
        EXPECT_NE(*first, *previous) << "the picture never changed";
    }
    EXPECT_EQ(off_gradient, 0) << "of " << decoded.pictures.size() << " pictures";

    stop_host();
}

}  // namespace
}  // namespace quillmarsh
