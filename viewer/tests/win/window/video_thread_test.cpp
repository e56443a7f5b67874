#include "win/window/video_thread.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "win/window/window_fakes.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::viewer::window {
namespace {

using namespace std::chrono_literals;
using quillmarsh::testing::eventually;
using quillmarsh::testing::kEventDeadline;

// Everything the thread did, in order, as short texts.
struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return lines;
    }
    std::size_t count_starting(const std::string& prefix) {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
    }
};

class ScriptedDecoder final : public VideoDecoding {
public:
    ScriptedDecoder(Journal& journal, std::set<std::uint32_t> failing) : journal_(journal), failing_(std::move(failing)) {}
    Result<decoder::DecodeOutput> decode(std::span<const std::uint8_t> annex_b, bool, std::uint32_t rtp) override {
        journal_.add("decode " + std::to_string(rtp));
        if (annex_b.size() < 5 || annex_b[3] != 1) return fail("not Annex B");
        if (failing_.contains(rtp)) return fail("scripted decode error");
        decoder::DecodedPicture picture;
        picture.width = 16;
        picture.height = 16;
        picture.rtp_timestamp = rtp;
        picture.nv12.assign(16 * 24, 128);
        return decoder::DecodeOutput{std::move(picture), 0};
    }
    void flush() override { journal_.add("flush"); }

private:
    Journal& journal_;
    std::set<std::uint32_t> failing_;
};

class ScriptedOutput final : public VideoOutput {
public:
    explicit ScriptedOutput(Journal& journal) : journal_(journal) {}
    platform::d3d11::DevicePtr device() const override { return nullptr; }
    bool device_removed() const override { return false; }
    Result<void> resize(std::uint32_t, std::uint32_t) override { return {}; }
    Result<void> upload(const decoder::DecodedPicture& p, std::size_t slot) override {
        rtps_[slot] = p.rtp_timestamp;
        return {};
    }
    void select(std::size_t slot) override { journal_.add("show " + std::to_string(rtps_[slot])); }
    Result<void> set_handle(const render::HandleOverlay&) override { return {}; }
    Result<void> draw(std::optional<render::PixelRect>, bool, std::optional<render::VideoRect>) override { return {}; }

private:
    Journal& journal_;
    std::array<std::uint32_t, 6> rtps_{};
};

struct ScriptedFactory final : VideoPathFactory {
    Journal& journal;
    std::set<std::pair<std::uint8_t, bool>> refused;  // (codec, software) that cannot open
    std::set<std::uint32_t> failing;                  // RTP times that fail to decode
    explicit ScriptedFactory(Journal& j) : journal(j) {}
    Result<std::unique_ptr<VideoOutput>> create_output(std::uint32_t, std::uint32_t) override {
        journal.add("output");
        return std::unique_ptr<VideoOutput>(std::make_unique<ScriptedOutput>(journal));
    }
    Result<std::unique_ptr<VideoDecoding>> open_decoder(VideoOutput&, std::uint8_t codec, bool software) override {
        const std::string name = std::string("open ") + (codec == 1 ? "H265" : "H264") + (software ? " software" : " gpu");
        if (refused.contains({codec, software})) {
            journal.add(name + " refused");
            return fail("scripted refusal");
        }
        journal.add(name);
        return std::unique_ptr<VideoDecoding>(std::make_unique<ScriptedDecoder>(journal, failing));
    }
};

ports::AccessUnit unit(std::uint32_t rtp, bool key, std::uint8_t codec = 0) {
    ports::AccessUnit u;
    u.nal_units = {{static_cast<std::uint8_t>(key ? 0x65 : 0x41), 0x88}};
    u.keyframe = key;
    u.rtp_timestamp = rtp;
    u.codec = codec;
    return u;
}

struct VideoThreadFixture : ::testing::Test {
    Journal journal;
    ScriptedFactory factory{journal};
    ports::SessionHandle handle{[] {
        ports::SessionGrant g;
        g.name = "Study PC";
        return g;
    }(), {}};
    std::shared_ptr<testing::RecordingSession> session = std::make_shared<testing::RecordingSession>();
    WindowState state{handle};
    testing::RecordingShell shell;
    pacing::EvenMotionShared pacing;
    AccessUnitChannel channel;
    VideoThreadContext context{state, shell, factory, pacing};
    std::thread thread;

    void SetUp() override {
        pacing.even_motion = false;
        context.rebuild_pause = 1ms;
        const auto attempt = handle.begin_attempt({}, true);
        handle.attach(session, attempt->second, attempt->first);
    }
    void start() {
        thread = std::thread([this] { video_thread_main(channel, context); });
    }
    // Waits until `done` holds, then closes the channel and joins.
    void finish_when(const std::function<bool()>& done) {
        (void)eventually(done, kEventDeadline, 2ms);
        channel.close();
        thread.join();
    }
    // One unit in a batch of its own: sent once the journal has `lines` lines.
    void send_after(std::size_t lines, ports::AccessUnit u) {
        (void)eventually([&] { return journal.take().size() >= lines; }, kEventDeadline, 1ms);
        channel.send(std::move(u));
    }
    std::size_t key_frames() {
        const auto calls = session->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "key frame"));
    }
};

TEST_F(VideoThreadFixture, ABacklogOfDeltasIsDroppedAndABatchStartsAtItsLastKeyFrame) {
    for (std::uint32_t i = 0; i < 40; ++i) channel.send(unit(i, false));
    start();
    finish_when([&] { return key_frames() >= 1; });
    EXPECT_EQ(journal.count_starting("decode"), 0u);
    EXPECT_EQ(key_frames(), 1u);

    journal.lines.clear();
    AccessUnitChannel second;
    for (std::uint32_t i = 1; i <= 40; ++i) second.send(unit(i, i == 35 || i == 10));
    std::thread t([&] { video_thread_main(second, context); });
    (void)eventually([&] { return journal.count_starting("decode") >= 6; }, kEventDeadline, 2ms);
    second.close();
    t.join();
    std::vector<std::string> decodes;
    for (const auto& line : journal.take()) {
        if (line.starts_with("decode")) decodes.push_back(line);
    }
    EXPECT_EQ(decodes, (std::vector<std::string>{"decode 35", "decode 36", "decode 37", "decode 38", "decode 39", "decode 40"}));
}

TEST_F(VideoThreadFixture, TheFirstUnitThatIsNoKeyFrameAsksForOne) {
    start();
    channel.send(unit(1, false));
    finish_when([&] { return key_frames() >= 1; });
    EXPECT_EQ(journal.count_starting("open"), 0u);
    EXPECT_EQ(journal.count_starting("decode"), 0u);
}

TEST_F(VideoThreadFixture, AnInstantPictureIsShownAndCountedAsPresented) {
    start();
    channel.send(unit(1500, true));
    finish_when([&] { return state.presented_frames.load() >= 1; });
    const auto lines = journal.take();
    EXPECT_EQ(lines, (std::vector<std::string>{"output", "open H264 gpu", "decode 1500", "show 1500"}));
    EXPECT_EQ(shell.label, kGpuDecoderLabel);
    EXPECT_EQ(state.stream_width, 16u);
}

TEST_F(VideoThreadFixture, H265ThatCannotOpenAsksForH264AndItsUnitsAreDropped) {
    factory.refused = {{1, false}, {1, true}};
    start();
    send_after(0, unit(1, true, 1));
    send_after(3, unit(2, false, 1));
    std::this_thread::sleep_for(10ms);
    send_after(3, unit(3, true, 0));
    finish_when([&] { return state.presented_frames.load() >= 1; });
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"output", "open H265 gpu refused", "open H265 software refused",
                                                        "open H264 software", "decode 3", "show 3"}));
    const auto calls = session->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "h264 fallback"), 1);
    EXPECT_EQ(shell.label, kSoftwareDecoderLabel);
}

TEST_F(VideoThreadFixture, ThreeDecodeErrorsSwitchToSoftwareAndThreeMoreEndVideo) {
    factory.failing = {2, 3, 4, 6, 7, 8};
    start();
    // A key frame after each error (decoding waits for one), each in a batch of its own.
    const std::size_t journal_before[] = {0, 4, 6, 8, 11, 13, 15, 17};
    for (std::uint32_t rtp = 1; rtp <= 8; ++rtp) send_after(journal_before[rtp - 1], unit(rtp, true));
    finish_when([&] {
        std::lock_guard guard(state.status_lock);
        return state.texts.status_text.has_value();
    });
    std::vector<std::string> opens;
    for (const auto& line : journal.take()) {
        if (line.starts_with("open")) opens.push_back(line);
    }
    EXPECT_EQ(opens, (std::vector<std::string>{"open H264 gpu", "open H264 software"}));
    EXPECT_EQ(state.texts.status_text, "Something went wrong\nThe connection ended unexpectedly.\nTry again.");
    EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "ended unexpectedly"), shell.calls.end());
    EXPECT_GE(key_frames(), 4u);
}

TEST_F(VideoThreadFixture, ANewConnectionAfterTheFinalFailureStartsAgain) {
    factory.refused = {{0, false}, {0, true}};
    start();
    channel.send(unit(1, true));
    auto wait_for = [&](const std::function<bool()>& done) { (void)eventually(done, kEventDeadline, 2ms); };
    wait_for([&] {
        std::lock_guard guard(state.status_lock);
        return state.texts.status_text.has_value();
    });
    factory.refused.clear();
    state.video_generation.fetch_add(1);
    wait_for([&] { return journal.count_starting("output") == 2; });
    channel.send(unit(2, true));
    finish_when([&] { return state.presented_frames.load() >= 1; });
    EXPECT_EQ(journal.count_starting("output"), 2u);
    EXPECT_GE(journal.count_starting("show 2"), 1u);
}

TEST_F(VideoThreadFixture, ClosingTheWindowEndsTheThreadWhileItWaits) {
    pacing.even_motion = true;
    start();
    std::this_thread::sleep_for(20ms);
    channel.close();
    // A thread that missed the close would wait for pictures for ever, and the join with it.
    thread.join();
}

TEST_F(VideoThreadFixture, EvenMotionShowsPicturesAtTheRefresh) {
    pacing.even_motion = true;
    start();
    // Each picture is sent once the one before it is on screen, so a loaded machine cannot put two
    // into one refresh (the newer would rightly replace the older).
    for (std::uint32_t i = 0; i < 5; ++i) {
        channel.send(unit(1500 * i, i == 0));
        (void)eventually([&] { return state.presented_frames.load() >= i + 1; }, kEventDeadline, 2ms);
    }
    finish_when([&] { return state.presented_frames.load() >= 5; });
    EXPECT_EQ(journal.count_starting("show"), 5u);
    EXPECT_NE(pacing.even_delay_us.load(), pacing::kNoDelay);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
