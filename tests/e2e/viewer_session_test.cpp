// quillmarsh-client --headless against quillmarsh-host run with its synthetic display, both paired
// with the local backend: the viewer's whole session as processes, and the stream it dumped,
// decoded. Everything lives in a private network namespace, since neither program gathers
// loopback candidates.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

// The synthetic display's size.
constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::uint32_t wall_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() & 0xFFFFFF);
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // planes packed, chroma at half size

    int luma(int x, int row) const { return y[std::size_t(row) * width + x]; }
    // BT.601 limited range, as the host's encoder converts.
    int green(int x, int row) const {
        const std::size_t c = std::size_t(row / 2) * (width / 2) + x / 2;
        return static_cast<int>(1.164 * (luma(x, row) - 16) - 0.392 * (u[c] - 128) - 0.813 * (v[c] - 128) + 0.5);
    }
};

struct DecodedDump {
    std::vector<Picture> pictures;
    int errors = 0;
};

// Annex B H.264 split by libavcodec's parser and decoded from the first byte on.
DecodedDump decode_dump(const std::string& bytes) {
    DecodedDump out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context, codec, nullptr) != 0) ++out.errors;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (frame->format != AV_PIX_FMT_YUV420P || frame->decode_error_flags != 0) ++out.errors;
            Picture picture{frame->width, frame->height, {}, {}, {}};
            const auto copy = [&](std::vector<std::uint8_t>& plane, int index, int w, int h) {
                plane.resize(std::size_t(w) * h);
                for (int row = 0; row < h; ++row) {
                    std::memcpy(plane.data() + std::size_t(row) * w, frame->data[index] + std::size_t(row) * frame->linesize[index], w);
                }
            };
            copy(picture.y, 0, frame->width, frame->height);
            copy(picture.u, 1, frame->width / 2, frame->height / 2);
            copy(picture.v, 2, frame->width / 2, frame->height / 2);
            out.pictures.push_back(std::move(picture));
            av_frame_unref(frame);
        }
    };
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    // A final empty call flushes the parser's last access unit.
    for (bool flushing = false; !flushing;) {
        flushing = left == 0;
        std::uint8_t* unit = nullptr;
        int unit_size = 0;
        const int used = av_parser_parse2(parser, context, &unit, &unit_size, data, static_cast<int>(left), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        data += used;
        left -= static_cast<std::size_t>(used);
        if (unit_size > 0) {
            packet->data = unit;
            packet->size = unit_size;
            if (avcodec_send_packet(context, packet) != 0) ++out.errors;
            receive();
        }
    }
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return out;
}

// The milliseconds of the synthetic picture's bar code: 26 cells, white then black, then 24 bits.
std::optional<std::uint32_t> bar_code(const Picture& p) {
    const int cell = std::max(4, p.width * 24 / 1920);
    if (p.width / cell < 26 || p.height < cell) return std::nullopt;
    const auto white = [&](int i) { return p.luma(i * cell + cell / 2, cell / 2) > 128; };
    if (!white(0) || white(1)) return std::nullopt;
    std::uint32_t ms = 0;
    for (int i = 2; i < 26; ++i) ms = ms << 1 | (white(i) ? 1u : 0u);
    return ms;
}

struct Box {
    int left, top, right, bottom;  // right and bottom past the end
};

// The light square: where luma rises above the gradient's, below the bar code.
std::optional<Box> light_square(const Picture& p, int first_row) {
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
int green_misses(const Picture& p, int first_row, const Box& square) {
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

class ViewerSession : public test_support::LiveHostTest {
protected:
    std::filesystem::path host_folder() const override { return folder.path() / "host"; }

    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The client inherits these, and finds its sign-in where it looks.
        auto signed_in = test_support::sign_in_viewer(*backend, folder.path());
        ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
        ::setenv("QUILLMARSH_STUN_URLS", stun->url().c_str(), 1);
        ::unsetenv("DISPLAY");
    }

    std::string connect_link(const std::string& device_id) {
        auto link = test_support::dashboard_connect_link(*backend, device_id);
        EXPECT_TRUE(link) << link.error().chain_text();
        return link ? *link : "";
    }
};

TEST_F(ViewerSession, TheHeadlessClientReceivesTheSyntheticPictureAndEndsClosed) {
    auto device = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
    ASSERT_TRUE(device) << device.error().chain_text();
    test_support::ChildProcess host(QUILLMARSH_HOST_PROGRAM, {"run", "--background"},
                                    test_support::environment_entries(environment));
    const auto host_log = folder.path() / "host" / "host.log";
    ASSERT_TRUE(test_support::eventually(
        [&] { return backend->realtime()->hub().subscribers("realtime:" + device->signaling_channel) == 1u; }, 15s))
        << "the host did not join its channel\n" << file_text(host_log);

    const std::string link = connect_link(device->id);
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;
    const auto dump = folder.path() / "out.h264";
    const std::uint32_t started_ms = wall_clock_ms();
    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "5", "--dump", dump.string(), link});
    std::string printed;
    while (auto line = client.read_line(20s)) printed += *line + "\n";
    const int exit_code = client.wait();
    const std::uint32_t ended_ms = wall_clock_ms();
    const std::string client_log = file_text(folder.path() / "data" / "Quillmarsh" / "logs" / "client.log");

    EXPECT_EQ(exit_code, 0) << printed << client_log;
    EXPECT_NE(printed.find("connecting to " + device->name + " (" + device->id + ")"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\nended: Closed\n"), std::string::npos) << printed << client_log;
    const std::regex stats_line(R"(video (\d+) fps .* \| keyframes (\d+) \| audio packets \d+)");
    bool streamed = false;
    for (std::sregex_iterator it(printed.begin(), printed.end(), stats_line), end; it != end; ++it) {
        if (std::stoi((*it)[1]) > 0 && std::stoi((*it)[2]) >= 1) streamed = true;
    }
    EXPECT_TRUE(streamed) << "no statistics with pictures and a keyframe\n" << printed << file_text(host_log);

    const std::string dumped = file_text(dump);
    // It begins with the keyframe's parameter sets, so the decoder starts at its first frame.
    ASSERT_GT(dumped.size(), 5u);
    EXPECT_EQ(dumped.substr(0, 4), std::string("\0\0\0\1", 4));
    EXPECT_EQ(dumped[4] & 0x1F, 7) << "the first NAL unit is no sequence parameter set";
    const DecodedDump decoded = decode_dump(dumped);
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_FALSE(decoded.pictures.empty()) << "the dump holds no picture";
    std::optional<std::uint32_t> first, previous;
    int unreadable = 0, off_gradient = 0;
    for (const Picture& picture : decoded.pictures) {
        ASSERT_EQ(picture.width, kHostWidth);
        ASSERT_EQ(picture.height, kHostHeight);
        const auto ms = bar_code(picture);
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

    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }, 5s));
    auto ended = std::async(std::launch::async, [&] { return host.wait(); });
    if (ended.wait_for(10s) != std::future_status::ready) {
        ::kill(host.pid(), SIGKILL);
        ADD_FAILURE() << "the stop event did not end the host";
    }
    EXPECT_EQ(ended.get(), 0) << file_text(host_log);
}

}  // namespace
}  // namespace quillmarsh
