#include "session/encoder_thread.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <pthread.h>

#include "support/recorded_log.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
using Answer = Result<std::optional<encode::EncoderOutput>>;

// What the fakes saw, shared with the test while the thread owns them.
struct Seen {
    std::mutex mutex;
    std::deque<Answer> answers;
    std::vector<std::uint64_t> encoded;  // picture sequence numbers
    std::vector<bool> keyframes;
    std::atomic<int> passes{0};
    std::atomic<bool> capture_stopped{false};
    std::atomic<bool> capture_dropped{false};
    std::atomic<std::size_t> stack_bytes{0};  // of the thread that encodes
    std::string thread_name;

    std::size_t encodes() {
        std::lock_guard lock(mutex);
        return encoded.size();
    }
};

class FakeCapture final : public capture::CaptureSource {
public:
    FakeCapture(Seen& seen, std::shared_ptr<capture::PictureSender> sender) : seen_(seen), sender_(std::move(sender)) {}
    ~FakeCapture() override { seen_.capture_dropped = true; }
    capture::PictureReceiver subscribe() override { return sender_->subscribe(); }
    capture::PictureSize picture_size() const override { return {64, 32}; }
    capture::PictureSize source_size() const override { return {64, 32}; }
    std::optional<capture::d3d11::DevicePair> gpu_device() const override { return std::nullopt; }
    bool has_stopped() const override {
        ++seen_.passes;
        return seen_.capture_stopped.load();
    }
    bool left_sign_in_screen() const override { return false; }

private:
    Seen& seen_;
    std::shared_ptr<capture::PictureSender> sender_;
};

class FakeEncoder final : public encode::VideoEncoder {
public:
    explicit FakeEncoder(Seen& seen) : seen_(seen) {}
    std::string_view name() const override { return "OpenH264 (software)"; }
    bool is_hevc() const override { return false; }
    encode::EncoderConfig config() const override { return {.width = 64, .height = 32, .fps = 60, .bitrate_kbps = 100}; }
    Answer encode_frame(const capture::CapturedPicture& picture, bool keyframe) override {
        std::lock_guard lock(seen_.mutex);
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            std::size_t bytes = 0;
            pthread_attr_getstacksize(&attributes, &bytes);
            seen_.stack_bytes = bytes;
            pthread_attr_destroy(&attributes);
        }
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen_.thread_name = name;
        seen_.encoded.push_back(picture.sequence);
        seen_.keyframes.push_back(keyframe);
        if (seen_.answers.empty()) {
            return encode::EncoderOutput{.data = {0, 0, 1, 0x65}, .captured_at = picture.captured_at, .keyframe = keyframe};
        }
        Answer answer = std::move(seen_.answers.front());
        seen_.answers.pop_front();
        return answer;
    }
    Answer drain() override { return std::nullopt; }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t) override { return {}; }
    bool is_software() const override { return false; }

private:
    Seen& seen_;
};

struct Thread {
    Thread() {
        auto channel = capture::picture_channel();
        publisher = std::make_shared<capture::PictureSender>(std::move(channel.first));
        spare.emplace(std::move(channel.second));  // keeps the slot taking pictures until the thread subscribes
        auto [tx, rx] = make_frame_queue();
        controls->target_fps = 60;
        controls->target_kbps = 100;
        controls->keyframe_requested->store(false);
        EncoderThreadContext context{.controls = controls,
                                     .capture = std::make_shared<FakeCapture>(seen, publisher),
                                     .encoder = std::make_unique<FakeEncoder>(seen),
                                     .sender = std::move(tx),
                                     .full_height = 32};
        stop = context.stop;
        software_capture_required = context.software_capture_required;
        thread = EncoderThread::spawn(std::move(context), std::move(rx)).value();
    }
    ~Thread() { end(); }

    void end() {
        if (thread) stop_encoder_thread_job(thread);
    }
    void publish(std::uint64_t sequence, runtime::Instant at) {
        (void)publisher->publish(capture::CapturedPicture{
            .data = std::make_shared<const std::vector<std::uint8_t>>(64 * 32 * 4), .captured_at = at, .sequence = sequence,
            .width = 64, .height = 32});
    }
    std::optional<EncodedFrame> next_frame() { return thread->frames().blocking_recv(); }
    // Lets the loop go round a few times, so that something that should not happen had its chance.
    void idle_passes() {
        const int from = seen.passes.load();
        while (seen.passes.load() < from + 5 && thread_running()) std::this_thread::yield();
    }
    // Moves the clock in small steps until the thread did what the test waits for.
    template <class Done>
    void advance_until(Done done) {
        while (!done()) {
            clock.advance(5ms);
            std::this_thread::sleep_for(1ms);
        }
    }
    bool thread_running() const { return !seen.capture_dropped.load(); }

    runtime::VirtualClock clock;
    Seen seen;
    std::shared_ptr<StreamControls> controls = std::make_shared<StreamControls>();
    std::shared_ptr<capture::PictureSender> publisher;
    std::optional<capture::PictureReceiver> spare;
    std::shared_ptr<std::atomic<bool>> stop, software_capture_required;
    std::shared_ptr<EncoderThread> thread;
};

// The thread `encode` runs on a 2 MiB stack, and every encoding time reaches the load monitor.
TEST(EncoderThreadTest, EncodesOnItsOwnStackAndFeedsTheLoadMonitor) {
    Thread t;
    t.controls->target_height = 720;
    t.publish(1, runtime::now());
    ASSERT_TRUE(t.next_frame());
    {
        std::lock_guard lock(t.seen.mutex);
        EXPECT_EQ(t.seen.thread_name, "encode");
    }
    EXPECT_EQ(t.seen.stack_bytes.load(), 2u * 1024 * 1024);
    std::lock_guard lock(t.controls->load_state_mutex);
    EXPECT_EQ(t.controls->load_state.key, (std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>{720, 60, 32}));
}

// A still desktop repeats its picture once 500 ms passed, stamped now; a stall brings no catch-up burst.
TEST(EncoderThreadTest, RepeatsAStillPictureStampedNowWithoutCatchingUp) {
    Thread t;
    const runtime::Instant first = runtime::now();
    t.publish(1, first - 5ms);
    auto frame = t.next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->captured_at, first - 5ms);
    EXPECT_EQ(t.controls->path->video_bitrate.load(), 100u * 100 / 100);

    t.idle_passes();
    EXPECT_EQ(t.seen.encodes(), 1u);  // no new picture, no repeat yet
    t.clock.advance(500ms);
    frame = t.next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->captured_at, first + 500ms);  // a repeat counts as captured now

    // The deadline is one interval after the late encode, not the missed ones.
    t.publish(2, runtime::now());
    t.idle_passes();
    EXPECT_EQ(t.seen.encodes(), 2u);
    t.clock.advance(16ms);
    t.idle_passes();
    EXPECT_EQ(t.seen.encodes(), 2u);
    t.clock.advance(1ms);
    frame = t.next_frame();
    ASSERT_TRUE(frame);
    std::lock_guard lock(t.seen.mutex);
    EXPECT_EQ(t.seen.encoded, (std::vector<std::uint64_t>{1, 1, 2}));
}

TEST(EncoderThreadTest, AKeyframeRequestReencodesTheCurrentPicture) {
    Thread t;
    t.publish(1, runtime::now());
    ASSERT_TRUE(t.next_frame());
    t.clock.advance(20ms);
    t.controls->keyframe_requested->store(true);
    auto frame = t.next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->keyframe);
    EXPECT_FALSE(t.controls->keyframe_requested->load());
}

// Four failures in a row and a success keep it going; the fifth in a row ends it; a
// software-capture answer ends it at once.
TEST(EncoderThreadTest, FailuresEndTheThreadOnTheFifthInARow) {
    struct Case {
        int failures;
        bool software_capture;
        bool ends;
    };
    const std::vector<Case> cases = {{4, false, false}, {5, false, true}, {1, true, true}};
    for (const Case& c : cases) {
        testing::RecordedLog log;
        Thread t;
        {
            std::lock_guard lock(t.seen.mutex);
            for (int i = 0; i < c.failures; ++i) {
                t.seen.answers.push_back(
                    fail(Error("too large", c.software_capture ? ErrorKind::SoftwareCaptureRequired : ErrorKind::Other)));
            }
        }
        std::uint64_t sequence = 1;
        for (int round = 0; round <= c.failures && t.thread_running(); ++round) {
            const std::size_t before = t.seen.encodes();
            t.publish(sequence++, runtime::now());
            t.advance_until([&] { return t.seen.encodes() > before || !t.thread_running(); });
        }
        while (t.thread_running() && t.thread->frames().size() == 0) std::this_thread::yield();
        EXPECT_EQ(!t.thread_running(), c.ends) << c.failures;
        EXPECT_EQ(t.software_capture_required->load(), c.software_capture);
        const auto warnings = log.messages(log::Level::Warn);
        const bool gave_up = !warnings.empty() && warnings.back() == "encoder keeps failing; recreating capture and encoder";
        EXPECT_EQ(gave_up, c.ends && !c.software_capture) << c.failures;
        if (!c.ends) {
            EXPECT_TRUE(t.next_frame()->keyframe);  // a failure asks for a keyframe
        }
    }
}

// Ending the stream while the thread waits to hand over does not hang, whether the stop job joins it
// or an aborted stream task lets go of the last share.
class EncoderThreadStopTest : public ::testing::TestWithParam<bool> {};

TEST_P(EncoderThreadStopTest, StopsWhileBlockedHandingOver) {
    const bool by_last_share = GetParam();
    Thread t;
    t.publish(1, runtime::now());
    while (t.thread->frames().size() == 0) std::this_thread::yield();
    t.clock.advance(20ms);
    t.publish(2, runtime::now());
    while (t.seen.encodes() < 2) std::this_thread::yield();  // the second waits for room
    if (by_last_share) {
        t.thread.reset();
    } else {
        t.end();
    }
    EXPECT_FALSE(t.thread_running());
}

INSTANTIATE_TEST_SUITE_P(Ways, EncoderThreadStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LastShare" : "StopJob"; });

TEST(EncoderThreadTest, EndsWhenCaptureStops) {
    testing::RecordedLog log;
    Thread t;
    t.seen.capture_stopped = true;
    EXPECT_FALSE(t.next_frame().has_value());  // the queue closes as the thread ends
    EXPECT_EQ(log.messages(log::Level::Warn), (std::vector<std::string>{"restarting interrupted screen capture"}));
}

}  // namespace
}  // namespace quillmarsh::host::session
