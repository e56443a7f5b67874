#include "session/encoded_frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session/duration_text.hpp"
#include "support/recorded_log.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;

encode::EncoderOutput output(std::size_t bytes, bool keyframe = false) {
    encode::EncoderOutput out;
    out.data.assign(bytes, 0x5A);
    out.keyframe = keyframe;
    return out;
}

TEST(EncodedFrameTest, DurationText) {
    struct Case {
        std::chrono::nanoseconds in;
        std::string text;
    };
    const std::vector<Case> cases = {{0ns, "0ns"},           {999ns, "999ns"},       {1000ns, "1µs"},
                                     {250'500ns, "250.5µs"}, {16'666'667ns, "16.666667ms"}, {1500ms, "1.5s"},
                                     {3s, "3s"},             {-5ns, "0ns"}};
    for (const Case& c : cases) EXPECT_EQ(duration_text(c.in), c.text);
}

TEST(EncodedFrameTest, FallbacksFillOnlyMissingInstants) {
    auto [tx, rx] = make_frame_queue();
    const runtime::Instant a = runtime::now() - 3s, b = runtime::now() - 2s, c = runtime::now() - 1s;

    ASSERT_TRUE(send_encoded_frame(tx, "OpenH264 (software)", false, output(10), b, c));
    auto first = rx.blocking_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->captured_at, b);
    EXPECT_EQ(first->encode_started, c);
    EXPECT_GE(first->handed_over, c);
    EXPECT_EQ(first->encoder, "OpenH264 (software)");
    EXPECT_EQ(first->data->size(), 10u);

    encode::EncoderOutput carried = output(4);
    carried.captured_at = a;
    carried.encode_started = b;
    const std::uint8_t* bytes = carried.data.data();
    ASSERT_TRUE(send_encoded_frame(tx, "x", true, std::move(carried), c, c));
    auto second = rx.blocking_recv();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->captured_at, a);
    EXPECT_EQ(second->encode_started, b);
    EXPECT_TRUE(second->hevc);
    EXPECT_EQ(second->data->data(), bytes);  // the encoder's buffer, not a copy
}

TEST(EncodedFrameTest, OnlyKeyframesAreLogged) {
    testing::RecordedLog log;
    auto [tx, rx] = make_frame_queue();
    ASSERT_TRUE(send_encoded_frame(tx, "x", false, output(5), runtime::now(), runtime::now()));
    (void)rx.blocking_recv();
    EXPECT_TRUE(log.messages(log::Level::Debug).empty());
    ASSERT_TRUE(send_encoded_frame(tx, "x", false, output(1234, true), runtime::now(), runtime::now()));
    const auto lines = log.messages(log::Level::Debug);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("keyframe, 1234 bytes, ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" capture-to-encode")) << lines[0];
}

// One frame waits; the next hand-over blocks until it is taken, and ends at once when the receiver goes.
TEST(EncodedFrameTest, HoldsOneFrameAndEndsWhenTheReceiverGoes) {
    auto queue = make_frame_queue();
    FrameSender tx = std::move(queue.first);
    auto rx = std::make_unique<FrameReceiver>(std::move(queue.second));
    std::atomic<int> returned{0};
    std::atomic<bool> last_result{true};
    std::thread encoder([&] {
        for (int i = 0; i < 3; ++i) {
            const bool sent = send_encoded_frame(tx, "x", false, output(1), runtime::now(), runtime::now());
            last_result = sent;
            ++returned;
        }
    });
    while (returned.load() < 1) std::this_thread::yield();
    EXPECT_EQ(rx->size(), 1u);
    EXPECT_LE(returned.load(), 1);  // the second waits for room
    ASSERT_TRUE(rx->blocking_recv());
    while (returned.load() < 2) std::this_thread::yield();
    EXPECT_TRUE(last_result.load());
    rx.reset();  // the third is blocked or about to be: it returns false
    encoder.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_FALSE(last_result.load());
}

}  // namespace
}  // namespace quillmarsh::host::session
