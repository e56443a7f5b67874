// The stream task on the virtual clock, with scripted capture and encoder and a sink for its packets.
#include "session/stream_task.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "display/display_index.hpp"
#include "display/simulated_machine.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "session/video_v1_framing.hpp"
#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/platform/power_requests.hpp"
#include "support/recorded_log.hpp"
#include "support/scoped_env.hpp"
#include "support/simulated_displays.hpp"
#include "support/test_data_channel.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;

constexpr std::uint32_t kSsrc = 0x1234;

struct Sink final : pc::RtpSink {
    Result<void> write_rtp(rtc::rtp::RtpPacket packet) override {
        std::lock_guard lock(mutex);
        packets.push_back(std::move(packet));
        return {};
    }
    Result<void> write_rtcp(rtc::rtp::RtcpCompound) override { return {}; }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return packets.size();
    }
    std::size_t frames() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), [](auto& p) { return p.header.marker; }));
    }
    std::mutex mutex;
    std::vector<rtc::rtp::RtpPacket> packets;
};

class StillCapture final : public capture::CaptureSource {
public:
    explicit StillCapture(std::atomic<int>& live) : live_(live), channel_(capture::picture_channel()) {
        ++live_;
        (void)channel_.first.publish(capture::CapturedPicture{
            .data = std::make_shared<const std::vector<std::uint8_t>>(64 * 32 * 4), .captured_at = rt::now(), .sequence = 1,
            .width = 64, .height = 32});
    }
    capture::PictureReceiver subscribe() override { return channel_.first.subscribe(); }
    capture::PictureSize picture_size() const override { return {64, 32}; }
    capture::PictureSize source_size() const override { return {64, 32}; }
    std::optional<capture::d3d11::DevicePair> gpu_device() const override { return std::nullopt; }
    bool has_stopped() const override { return false; }
    bool left_sign_in_screen() const override { return false; }
    ~StillCapture() override { --live_; }

private:
    std::atomic<int>& live_;
    std::pair<capture::PictureSender, capture::PictureReceiver> channel_;
};

class UnitEncoder final : public encode::VideoEncoder {
public:
    UnitEncoder(bool hevc, std::atomic<int>& encoded) : hevc_(hevc), encoded_(encoded) {}
    std::string_view name() const override { return "OpenH264 (software)"; }
    bool is_hevc() const override { return hevc_; }
    encode::EncoderConfig config() const override { return {.width = 64, .height = 32, .fps = 30, .bitrate_kbps = 500}; }
    Result<std::optional<encode::EncoderOutput>> encode_frame(const capture::CapturedPicture& picture, bool key) override {
        ++encoded_;
        encode::EncoderOutput out{.captured_at = picture.captured_at, .keyframe = key};
        out.data = {0, 0, 0, 1, 0x65};
        out.data.resize(3000, 0x11);
        return out;
    }
    Result<std::optional<encode::EncoderOutput>> drain() override { return std::nullopt; }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t) override { return {}; }
    bool is_software() const override { return true; }

private:
    bool hevc_;
    std::atomic<int>& encoded_;
};

struct Machine {
    std::mutex mutex;
    std::vector<capture::CaptureOptions> captures;
    std::vector<bool> want_hevc;
    std::vector<bool> displays_awake;  // at each encoder start
    int failing_captures = 0;
    bool encoder_hevc = false;
    std::atomic<int> live_captures{0};
    std::atomic<int> encoded{0};

    StreamMachine machine() {
        return StreamMachine{
            .start_capture = [this](const capture::CaptureOptions& options) -> Result<std::unique_ptr<capture::CaptureSource>> {
                std::lock_guard lock(mutex);
                captures.push_back(options);
                if (failing_captures > 0) {
                    --failing_captures;
                    return fail("no picture");
                }
                return std::make_unique<StillCapture>(live_captures);
            },
            .create_encoder = [this](encode::EncoderConfig, const capture::CaptureSource&, config::EncoderPreference,
                                     bool hevc) -> Result<encode::VideoEncoderPtr> {
                std::lock_guard lock(mutex);
                want_hevc.push_back(hevc);
                displays_awake.push_back(platform::power::simulated_power().displays_required > 0);
                return std::make_unique<UnitEncoder>(encoder_hevc, encoded);
            },
        };
    }
};

// The input thread's end of the queue: what the stream told it, in order.
struct InputLog {
    InputLog() {
        auto [tx, rx] = rt::bounded<ports::InputRequest>(64);
        auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
        service = std::make_shared<input::InputService>(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
        requests = std::move(rx);
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        while (auto r = requests.try_recv()) {
            if (auto* target = std::get_if<ports::InputSetTarget>(&*r)) {
                out.push_back("target " + std::to_string(target->mode) + " " + std::to_string(target->display_number));
            } else if (std::holds_alternative<ports::InputRefreshDisplays>(*r)) {
                out.push_back("refresh");
            } else if (std::holds_alternative<ports::InputCommand>(*r)) {
                out.push_back("command");
            }
        }
        return out;
    }
    std::shared_ptr<input::InputService> service;
    rt::Receiver<ports::InputRequest> requests;
};

struct StreamCase {
    const char* name;
    std::uint32_t ssrc;
    bool flexfec;
    std::uint32_t display;
    int failing_captures;
    std::size_t captures;        // capture starts until frames flowed
    std::uint32_t final_display;
    std::vector<std::string> warnings;
    std::vector<std::string> input;  // requests, in order
    bool abort = false;
};

class StreamTaskTest : public ::testing::TestWithParam<StreamCase> {};

void expect_sequence_without_holes(const std::vector<rtc::rtp::RtpPacket>& packets) {
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].header.sequence_number, static_cast<std::uint16_t>(packets[i - 1].header.sequence_number + 1));
    }
}

// Gives the `encode` thread a real millisecond (the clock stands still while a blocking job runs),
// then lets 50 ms pass on the clock.
rt::awaitable<void> step() {
    auto real = rt::blocking([] { std::this_thread::sleep_for(1ms); });
    co_await std::move(real);
    auto virtual_wait = rt::sleep(50ms);
    co_await std::move(virtual_wait);
}

// Ends the session by its flag, or aborts the task as the session's event loop does.
rt::awaitable<void> run_until_frames(StreamInputs inputs, std::shared_ptr<Sink> sink, std::size_t frames, bool abort) {
    auto ending = inputs.session_ending;
    auto task = rt::spawn(stream_task(std::move(inputs)));
    for (int i = 0; i < 4000 && sink->frames() < frames && !task.is_finished(); ++i) co_await step();
    if (abort) task.abort();
    ending->store(true);
    auto joined = task.join();
    (void)co_await std::move(joined);
}

TEST_P(StreamTaskTest, StreamsOverRtp) {
    const StreamCase& c = GetParam();
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    machine.failing_captures = c.failing_captures;
    testing::SimulatedDisplays displays;
    InputLog input;
    auto sink = std::make_shared<Sink>();
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});

        auto track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.ssrc = c.ssrc});
        track->attach(sink);
        auto sender = std::make_shared<pc::RtpSender>(track);
        pc::RtpSendParameters parameters{.codecs = {{.capability = {.mime_type = "video/H264"}, .payload_type = 102}}};
        parameters.encodings = {{.ssrc = c.ssrc}};
        if (c.flexfec) {
            parameters.codecs.push_back({.capability = {.mime_type = "video/flexfec-03"}, .payload_type = 53});
            parameters.encodings[0].repair_ssrc = 99;
        }
        sender->set_parameters(parameters);
        auto controls = std::make_shared<StreamControls>();
        controls->target_fps = 30;
        controls->target_kbps = 2000;
        controls->monitor_choice = c.display;
        StreamInputs inputs{.controls = controls,
                            .limits = {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 20000},
                            .session_ending = std::make_shared<std::atomic<bool>>(false),
                            .video_channel = std::make_shared<VideoChannelState>(),
                            .video_track = track,
                            .video_sender = sender,
                            .displays = &displays,
                            .input = input.service,
                            .machine = machine.machine()};
        inputs.caps.max_height = 1080;
        runtime.block_on(run_until_frames(std::move(inputs), sink, 3, c.abort));
        // Ended or aborted, the task has joined its `encode` thread, which let go of the capture, and
        // the displays may sleep again.
        EXPECT_EQ(machine.live_captures.load(), 0);
        EXPECT_EQ(platform::power::simulated_power().open_requests, 0);
        EXPECT_EQ(machine.displays_awake, std::vector<bool>(machine.want_hevc.size(), true));
        EXPECT_EQ(controls->flexfec_share->load(), c.flexfec ? 10 : 0);
        EXPECT_EQ(controls->monitor_choice.load(), c.final_display);
    }
    std::vector<std::string> warnings = log.messages(log::Level::Warn);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(machine.captures.size(), c.captures);
    EXPECT_EQ(input.kinds(), c.input);
    if (c.ssrc == 0) {
        EXPECT_TRUE(sink->packets.empty());
        return;
    }
    ASSERT_GE(sink->frames(), 3u);
    for (const auto& p : sink->packets) {
        EXPECT_EQ(p.header.ssrc, c.ssrc);
        EXPECT_EQ(p.header.payload_type, 102);
    }
    expect_sequence_without_holes(sink->packets);
    EXPECT_EQ(machine.captures.back().frame_rate, 30u);
    EXPECT_EQ(machine.captures.back().max_height, 360u);  // no height limit yet: the floor
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTaskTest,
    ::testing::Values(
        StreamCase{"NoSsrc", 0, false, 0, 0, 0, 0, {"video track has no SSRC; cannot stream"}, {}},
        StreamCase{"FlexFec", kSsrc, true, 0, 0, 1, 0, {}, {"target 1 1", "refresh"}},
        StreamCase{"Aborted", kSsrc, false, 0, 0, 1, 0, {}, {"target 1 1", "refresh"}, true},
        StreamCase{"CaptureRetry", kSsrc, false, 0, 1, 2, 0, {"capture failed: no picture"},
                   {"target 1 1", "target 1 1", "refresh"}},
        StreamCase{"AllDisplaysFallback", kSsrc, false, display::kAllDisplays, 1, 2, 0,
                   {"all displays unavailable (no picture); streaming the primary display"},
                   {"target 2 0", "target 0 0", "target 1 1", "refresh"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Five blocks of sound already captured when the stream starts.
std::optional<audio::AudioCapture> captured_sound() {
    auto queue = std::make_shared<audio::AudioQueue>();
    audio::AudioProducer producer(queue);
    for (int i = 0; i < 5; ++i) producer.push(std::vector<std::int16_t>(960, 500));
    return audio::AudioCapture{.queue = audio::AudioConsumer(queue)};
}

struct PayloadTypeCase {
    const char* name;
    std::vector<pc::RtpCodecParameters> video_codecs, audio_codecs;
    std::uint8_t video_payload_type, audio_payload_type;
};

class StreamTaskAudioTest : public ::testing::TestWithParam<PayloadTypeCase> {};

// The stream starts capture and sends its sound on the audio track beside the picture, each on the
// payload type negotiated for its codec, else the first other codec's, else 102 and 111.
TEST_P(StreamTaskAudioTest, StreamsSoundBesideThePicture) {
    const PayloadTypeCase& c = GetParam();
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    auto sink = std::make_shared<Sink>();
    auto audio_sink = std::make_shared<Sink>();
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        auto track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.ssrc = kSsrc});
        track->attach(sink);
        auto sender = std::make_shared<pc::RtpSender>(track);
        sender->set_parameters({.codecs = c.video_codecs, .encodings = {{.ssrc = kSsrc}}});
        auto audio_track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.kind = pc::MediaKind::Audio, .ssrc = 0x5151});
        audio_track->attach(audio_sink);
        auto audio_sender = std::make_shared<pc::RtpSender>(audio_track);
        audio_sender->set_parameters({.codecs = c.audio_codecs, .encodings = {{.ssrc = 0x5151}}});
        auto controls = std::make_shared<StreamControls>();
        controls->target_fps = 30;
        controls->target_kbps = 2000;
        StreamMachine stream_machine = machine.machine();
        stream_machine.start_audio = captured_sound;
        StreamInputs inputs{.controls = controls,
                            .limits = {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 20000},
                            .session_ending = std::make_shared<std::atomic<bool>>(false),
                            .video_channel = std::make_shared<VideoChannelState>(),
                            .video_track = track,
                            .video_sender = sender,
                            .audio_track = audio_track,
                            .audio_sender = audio_sender,
                            .machine = stream_machine};
        runtime.block_on(run_until_frames(std::move(inputs), sink, 3, false));
    }
    const auto lines = log.messages(log::Level::Info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "streaming 64x32 @ 30 fps, 2000 kbit/s via OpenH264 (software) (H.264) + Opus audio"),
              lines.end());
    ASSERT_FALSE(sink->packets.empty());
    EXPECT_EQ(sink->packets.front().header.payload_type, c.video_payload_type);
    ASSERT_EQ(audio_sink->packets.size(), 5u);
    for (const auto& p : audio_sink->packets) {
        EXPECT_EQ(p.header.payload_type, c.audio_payload_type);
        EXPECT_EQ(p.header.ssrc, 0x5151u);
    }
}

pc::RtpCodecParameters negotiated(std::string mime, std::uint8_t payload_type) {
    return pc::RtpCodecParameters{.capability = {.mime_type = std::move(mime)}, .payload_type = payload_type};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTaskAudioTest,
    ::testing::Values(PayloadTypeCase{"Negotiated", {negotiated("video/H264", 102)}, {negotiated("audio/opus", 111)}, 102, 111},
                      PayloadTypeCase{"AnyCase", {negotiated("video/h264", 96)}, {negotiated("AUDIO/OPUS", 109)}, 96, 109},
                      PayloadTypeCase{"FirstOtherCodec", {negotiated("video/H265", 49), negotiated("video/VP8", 97)},
                                      {negotiated("audio/PCMU", 0)}, 97, 0},
                      PayloadTypeCase{"NoneNamed", {}, {}, 102, 111}),
    [](const auto& info) { return std::string(info.param.name); });

// A viewer showing the stream in a window gets the desktop matched to it at the stream's start; the
// session display's last holder puts it back.
TEST(StreamTaskWindowTest, MatchesTheDesktopToTheViewersWindow) {
    namespace displays = platform::displays;
    display::testing::ScopedMachine scoped([] {
        displays::SimulatedDisplays m;
        m.monitors.push_back({.device_name = "\\\\.\\DISPLAY1",
                              .current = {.width = 1920, .height = 1080, .frequency = 60},
                              .primary = true,
                              .modes = {{.width = 1920, .height = 1080, .frequency = 60}, {.width = 1280, .height = 720, .frequency = 60}}});
        return m;
    }());
    const auto width = [] { return displays::current_display_mode("\\\\.\\DISPLAY1")->width; };
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    auto sink = std::make_shared<Sink>();
    auto session_display = std::make_shared<display::SessionDisplay>();
    session_display->state.window_places.shared->sleep = [](std::chrono::milliseconds) {};
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        auto track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.ssrc = kSsrc});
        track->attach(sink);
        auto sender = std::make_shared<pc::RtpSender>(track);
        sender->set_parameters({.codecs = {{.capability = {.mime_type = "video/H264"}, .payload_type = 102}},
                                .encodings = {{.ssrc = kSsrc}}});
        auto controls = std::make_shared<StreamControls>();
        controls->target_fps = 30;
        controls->target_kbps = 2000;
        StreamInputs inputs{.controls = controls,
                            .limits = {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 20000},
                            .session_ending = std::make_shared<std::atomic<bool>>(false),
                            .video_channel = std::make_shared<VideoChannelState>(),
                            .video_track = track,
                            .video_sender = sender,
                            .session_display = session_display,
                            .machine = machine.machine()};
        inputs.caps.max_height = 1080;
        inputs.caps.window = records::ViewerWindow{.width = 1280, .height = 720};
        runtime.block_on(run_until_frames(std::move(inputs), sink, 3, false));
    }
    const auto lines = log.messages(log::Level::Info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "desktop matched to the viewer's 1280x720 pt window: 1280x720"), lines.end());
    EXPECT_EQ(width(), 1280u);
    session_display.reset();
    EXPECT_EQ(width(), 1920u);
}

struct ShardTransport final : pc::DataChannelTransport {
    Result<void> send(std::uint16_t, bool, std::span<const std::uint8_t> data) override {
        std::lock_guard lock(mutex);
        messages.emplace_back(data.begin(), data.end());
        return {};
    }
    void close(std::uint16_t) override {}
    std::size_t frames() {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& m : messages) n += m[22] == 0 && m[2] == 0 ? 1 : 0;  // first shard of block 0
        return n;
    }
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> messages;
};

// The first cycle streams H.265 over RTP; once the channel is in use an H.265 frame rebuilds the
// pipeline, and the next encoder is made for H.264.
rt::awaitable<void> rtp_then_channel(StreamInputs inputs, std::shared_ptr<Sink> sink,
                                     std::shared_ptr<ShardTransport> transport, Machine& machine,
                                     std::shared_ptr<VideoChannelState> video, std::uint32_t& on_channel_limit,
                                     const testing::TestDataChannel& control) {
    // A once-a-second report of the channel's rate, seen while frames go there.
    const auto channel_reported = [&control] {
        for (const auto& report : control.sent_of("host-video")) {
            const json::Value* transport = report.find("transport");
            if (transport && transport->as_string() && *transport->as_string() == "datachannel") return true;
        }
        return false;
    };
    auto ending = inputs.session_ending;
    auto controls = inputs.controls;
    auto task = rt::spawn(stream_task(std::move(inputs)));
    for (int i = 0; i < 4000 && sink->frames() < 1; ++i) co_await step();
    {
        std::lock_guard lock(machine.mutex);
        machine.encoder_hevc = false;
    }
    video->video_on_channel = true;
    for (int i = 0; i < 4000 && (transport->frames() < 3 || !channel_reported()) && !task.is_finished(); ++i) co_await step();
    on_channel_limit = controls->stream_rate_ceiling_kbps.load();
    // Back to RTP, as a `video-transport` "rtp" leaves it.
    video->video_on_channel = false;
    const std::size_t rtp_frames = sink->frames();
    for (int i = 0; i < 4000 && sink->frames() < rtp_frames + 2 && !task.is_finished(); ++i) co_await step();
    ending->store(true);
    auto joined = task.join();
    (void)co_await std::move(joined);
}

// While the viewer has `video-v1` in use, frames go there as shards numbered from 0 at a send rate of
// their own; an encoder made for H.265 sends nothing there, and the next cycle is made for H.264. Back
// on RTP the channel's rate limit is lifted.
TEST(StreamTaskChannelTest, SendsShardsAndRebuildsAnH265EncoderForH264) {
    Machine machine;
    std::uint32_t on_channel_limit = 0;
    machine.encoder_hevc = true;
    testing::TestDataChannel control("control");
    auto sink = std::make_shared<Sink>();
    auto transport = std::make_shared<ShardTransport>();
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        auto track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.ssrc = kSsrc});
        track->attach(sink);
        auto sender = std::make_shared<pc::RtpSender>(track);
        sender->set_parameters({.codecs = {{.capability = {.mime_type = "video/H264"}, .payload_type = 102},
                                           {.capability = {.mime_type = "video/H265"}, .payload_type = 49}},
                                .encodings = {{.ssrc = kSsrc}}});
        auto channel = std::make_shared<pc::DataChannel>("video-v1", pc::DataChannelInit{});
        channel->attach(transport, 7);
        channel->opened();
        auto video = std::make_shared<VideoChannelState>();
        video->video_channel = channel;
        auto controls = std::make_shared<StreamControls>();
        controls->target_fps = 30;
        controls->target_kbps = 2000;
        StreamInputs inputs{.controls = controls,
                            .limits = {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 20000},
                            .session_ending = std::make_shared<std::atomic<bool>>(false),
                            .video_channel = video,
                            .video_track = track,
                            .video_sender = sender,
                            .machine = machine.machine()};
        inputs.control_watch =
            std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(control.channel()).first);
        runtime.block_on(rtp_then_channel(inputs, sink, transport, machine, video, on_channel_limit, control));
        EXPECT_EQ(on_channel_limit, 2000u);  // the channel starts at the viewer's rate
        EXPECT_EQ(controls->stream_rate_ceiling_kbps.load(), 0xFFFFFFFFu);
        EXPECT_EQ(sink->packets.back().header.payload_type, 102);  // H.264 over RTP again
    }
    ASSERT_GE(transport->frames(), 3u);
    EXPECT_EQ(sink->packets.front().header.payload_type, 49);
    {
        std::lock_guard lock(machine.mutex);
        ASSERT_GE(machine.want_hevc.size(), 2u);
        EXPECT_TRUE(machine.want_hevc.front());
        EXPECT_FALSE(machine.want_hevc.back());
    }
    // The reports carry the channel's own send rate while video goes there, the viewer's 2000 kbit/s,
    // and no parity share before the viewer's first feedback.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> channel_figures;  // rate, parity
    const auto number = [](const json::Value& report, std::string_view name) -> std::uint64_t {
        const json::Value* member = report.find(name);
        return member && member->as_unsigned() ? *member->as_unsigned() : 999999;
    };
    for (const auto& report : control.sent_of("host-video")) {
        const json::Value* kind = report.find("transport");
        if (kind && kind->as_string() && *kind->as_string() == "datachannel") {
            channel_figures.emplace_back(number(report, "transportKbps"), number(report, "fecPercent"));
        }
    }
    ASSERT_FALSE(channel_figures.empty());
    for (const auto& figures : channel_figures) EXPECT_EQ(figures, (std::pair<std::uint64_t, std::uint64_t>{2000, 0}));
    std::uint32_t expected = 0;
    for (const auto& m : transport->messages) {
        ASSERT_EQ(m.size(), kShardMessageSize);
        const std::uint32_t number = m[4] | (m[5] << 8) | (m[6] << 16) | (static_cast<std::uint32_t>(m[7]) << 24);
        if (m[22] == 0) {
            EXPECT_EQ(number, expected++);
        }
        EXPECT_EQ(m[8] | (m[9] << 8), 3000);  // the access unit's length
    }
}

}  // namespace
}  // namespace quillmarsh::host::session

namespace quillmarsh::host::session {
namespace {

// An H.264 stream over RTP into `sink`, with the cells the tests start from.
StreamInputs rtp_inputs(std::shared_ptr<Sink> sink, Machine& machine, std::shared_ptr<StreamControls> controls) {
    auto track = std::make_shared<pc::LocalTrack>(pc::TrackInit{.ssrc = kSsrc});
    track->attach(std::move(sink));
    auto sender = std::make_shared<pc::RtpSender>(track);
    sender->set_parameters({.codecs = {{.capability = {.mime_type = "video/H264"}, .payload_type = 102}},
                            .encodings = {{.ssrc = kSsrc}}});
    controls->target_fps = 30;
    controls->target_kbps = 2000;
    StreamInputs inputs{.controls = std::move(controls),
                        .limits = {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 20000},
                        .session_ending = std::make_shared<std::atomic<bool>>(false),
                        .video_channel = std::make_shared<VideoChannelState>(),
                        .video_track = track,
                        .video_sender = sender,
                        .machine = machine.machine()};
    inputs.caps.max_height = 1080;
    return inputs;
}

std::size_t capture_starts(Machine& machine) {
    std::lock_guard lock(machine.mutex);
    return machine.captures.size();
}

// Streams, asks one restart once frames flow, and ends once the second cycle sent frames too.
rt::awaitable<void> restart_once(StreamInputs inputs, std::shared_ptr<Sink> sink, Machine& machine,
                                 std::size_t& starts_before_restart) {
    auto ending = inputs.session_ending;
    auto controls = inputs.controls;
    auto task = rt::spawn(stream_task(std::move(inputs)));
    for (int i = 0; i < 4000 && sink->frames() < 2 && !task.is_finished(); ++i) co_await step();
    starts_before_restart = capture_starts(machine);
    const std::size_t frames = sink->frames();
    controls->reconfigure.notify_one();
    for (int i = 0; i < 4000 && (capture_starts(machine) < 2 || sink->frames() < frames + 2) && !task.is_finished(); ++i) {
        co_await step();
    }
    ending->store(true);
    auto joined = task.join();
    (void)co_await std::move(joined);
}

// Streams until frames flow, loses the connection until five more pictures were encoded, and ends
// once two frames went out after it came back; `while_lost` counts the packets sent meanwhile.
rt::awaitable<void> lose_connection_once(StreamInputs inputs, std::shared_ptr<Sink> sink, Machine& machine,
                                         std::size_t& while_lost) {
    auto ending = inputs.session_ending;
    auto phase = inputs.connection_phase;
    phase->store(ConnectionPhase::Connected);
    auto task = rt::spawn(stream_task(std::move(inputs)));
    for (int i = 0; i < 4000 && sink->frames() < 2 && !task.is_finished(); ++i) co_await step();
    phase->store(ConnectionPhase::Interrupted);
    co_await step();  // the frame under way when it went goes out whole
    const std::size_t before = sink->count();
    const int encoded = machine.encoded;
    for (int i = 0; i < 4000 && machine.encoded < encoded + 5 && !task.is_finished(); ++i) co_await step();
    while_lost = sink->count() - before;
    phase->store(ConnectionPhase::Connected);
    const std::size_t frames = sink->frames();
    for (int i = 0; i < 4000 && sink->frames() < frames + 2 && !task.is_finished(); ++i) co_await step();
    ending->store(true);
    auto joined = task.join();
    (void)co_await std::move(joined);
}

// While the connection is lost, pictures are encoded but none goes to RTP, so the sequence numbers run
// on without a hole once it is back: a jump past half their range is one the viewer cannot place.
TEST(StreamTaskConnectionLossTest, ALostConnectionUsesUpNoSequenceNumbers) {
    Machine machine;
    auto sink = std::make_shared<Sink>();
    std::size_t while_lost = 1;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        StreamInputs inputs = rtp_inputs(sink, machine, std::make_shared<StreamControls>());
        runtime.block_on(lose_connection_once(std::move(inputs), sink, machine, while_lost));
    }
    EXPECT_EQ(while_lost, 0u);
    ASSERT_GE(sink->frames(), 4u);
    expect_sequence_without_holes(sink->packets);
}

// A display larger than the encoder kept up with before starts at the remembered size; every cycle
// tells the input thread which display it streams, and the viewer gets the display list once.
TEST(StreamTaskStartTest, StartsAtARememberedLimitAndListsTheDisplaysOnce) {
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    testing::SimulatedDisplays displays({testing::simulated_display(0, 0, true), testing::simulated_display(1, 1920, false)});
    InputLog input;
    testing::TestDataChannel control("control");
    auto sink = std::make_shared<Sink>();
    auto controls = std::make_shared<StreamControls>();
    std::size_t starts_before_restart = 0;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        StreamInputs inputs = rtp_inputs(sink, machine, controls);
        controls->target_height = 1080;
        controls->monitor_choice = 1;
        controls->limits_store->limits.limits = {
            {.hevc = false, .fps = 30, .pixels = 1280 * 720, .recorded = unix_time_seconds()}};
        controls->reconfigure.notify_one();  // asked before the stream started: the first cycle has it seen
        inputs.displays = &displays;
        inputs.input = input.service;
        inputs.control_watch =
            std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(control.channel()).first);
        runtime.block_on(restart_once(std::move(inputs), sink, machine, starts_before_restart));
    }
    EXPECT_EQ(starts_before_restart, 1u);
    ASSERT_EQ(machine.captures.size(), 2u);
    for (const auto& options : machine.captures) {
        EXPECT_EQ(options.display, 1u);
        EXPECT_EQ(options.max_height, 720u);
    }
    const auto lines = log.messages(log::Level::Info);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "the encoder fell behind on pictures this large before: starting 1920x1080 at 720 lines"),
              1);
    EXPECT_EQ(controls->encoder_height_cap.load(), 720u);
    EXPECT_TRUE(controls->load_state.quick_raise);
    EXPECT_EQ(input.kinds(), (std::vector<std::string>{"target 1 2", "refresh", "target 1 2", "refresh"}));
    const auto monitors = control.sent_of("monitors");
    ASSERT_EQ(monitors.size(), 1u);
    ASSERT_TRUE(monitors[0].find("list") && monitors[0].find("list")->as_array());
    EXPECT_EQ(monitors[0].find("list")->as_array()->size(), 2u);
    ASSERT_TRUE(controls->stream_size);
    EXPECT_EQ(controls->stream_size->fps, 30u);
    EXPECT_EQ(controls->stream_size->height, 32u);
    EXPECT_EQ(controls->stream_size->source_width, 64u);
    EXPECT_FALSE(controls->stream_size->equal_area);
}

// `screen` goes once per capture start, with its first picture, and `capture-status` ready only
// after a `screen` that went out: two refused `screen` sends hold ready back until the third frame.
TEST(StreamTaskControlTest, ScreenGoesWithTheFirstPictureAndReadyOnlyOnceItWentOut) {
    Machine machine;
    testing::TestDataChannel control("control");
    control.fail_sends_of("screen", 2);
    auto sink = std::make_shared<Sink>();
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        StreamInputs inputs = rtp_inputs(sink, machine, std::make_shared<StreamControls>());
        inputs.control_watch =
            std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(control.channel()).first);
        runtime.block_on(run_until_frames(std::move(inputs), sink, 4, false));
    }
    std::vector<std::string> status;
    for (const auto& text : control.sent()) {
        if (text.find(R"("type":"screen")") != std::string::npos || text.find(R"("type":"capture-status")") != std::string::npos) {
            status.push_back(text);
        }
    }
    EXPECT_EQ(status, (std::vector<std::string>{R"({"type":"capture-status","ready":false})",
                                                R"({"type":"screen","width":64,"height":32})",
                                                R"({"type":"capture-status","ready":true})"}));
}

struct ScreenMatchCase {
    const char* name;
    bool match_display;
    bool synthetic;
    std::uint32_t width;  // of the desktop while streaming
};

class StreamTaskScreenTest : public ::testing::TestWithParam<ScreenMatchCase> {};

// One 1920x1080 display that can also show the 2560x1600 a 1280x800 pt retina viewer asks for.
platform::displays::SimulatedDisplays full_hd_that_also_takes_2560x1600() {
    platform::displays::SimulatedDisplays m;
    m.monitors.push_back({.device_name = "\\\\.\\DISPLAY1",
                          .current = {.width = 1920, .height = 1080, .frequency = 60},
                          .primary = true,
                          .modes = {{.width = 1920, .height = 1080, .frequency = 60},
                                    {.width = 2560, .height = 1600, .frequency = 60}}});
    return m;
}

// A viewer that reported its screen gets the desktop mode that suits it at the stream's start, and
// the changed display list; not when the host's setting is off or the picture is synthetic.
TEST_P(StreamTaskScreenTest, MatchesTheDesktopToTheViewersScreen) {
    const ScreenMatchCase& c = GetParam();
    namespace displays = platform::displays;
    testing::ScopedEnv synthetic("QUILLMARSH_SYNTHETIC", c.synthetic ? std::optional<std::string>("1") : std::nullopt);
    display::testing::ScopedMachine scoped(full_hd_that_also_takes_2560x1600());
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    testing::SimulatedDisplays listed;
    testing::TestDataChannel control("control");
    auto sink = std::make_shared<Sink>();
    auto session_display = std::make_shared<display::SessionDisplay>();
    session_display->state.window_places.shared->sleep = [](std::chrono::milliseconds) {};
    std::uint32_t streamed_width = 0;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        StreamInputs inputs = rtp_inputs(sink, machine, std::make_shared<StreamControls>());
        inputs.caps.max_height = 2160;
        inputs.limits.max_height = 2160;
        inputs.limits.match_display = c.match_display;
        inputs.caps.display = records::ViewerDisplay{.width = 1280, .height = 800, .scale = 2.0};
        inputs.session_display = session_display;
        inputs.displays = &listed;
        inputs.control_watch =
            std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(control.channel()).first);
        runtime.block_on(run_until_frames(std::move(inputs), sink, 2, false));
        streamed_width = displays::current_display_mode("\\\\.\\DISPLAY1")->width;
    }
    EXPECT_EQ(streamed_width, c.width);
    const auto lines = log.messages(log::Level::Info);
    const bool matched = std::find(lines.begin(), lines.end(),
                                   "desktop matched to the viewer's 1280x800 pt screen: physical display mode 2560x1600 @ 60 Hz") !=
                         lines.end();
    EXPECT_EQ(matched, c.width == 2560);
    // The changed desktop is listed at once, and again by the first cycle.
    EXPECT_EQ(control.sent_of("monitors").size(), c.width == 2560 ? 2u : 1u);
    session_display.reset();
    EXPECT_EQ(displays::current_display_mode("\\\\.\\DISPLAY1")->width, 1920u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamTaskScreenTest,
                         ::testing::Values(ScreenMatchCase{"Matches", true, false, 2560},
                                           ScreenMatchCase{"SettingOff", false, false, 1920},
                                           ScreenMatchCase{"Synthetic", true, true, 1920}),
                         [](const auto& info) { return std::string(info.param.name); });

// The viewer's screen arrives while the sign-in screen is up: the change waits, and the stream's
// retry applies it once the computer is unlocked, listing the changed desktop.
TEST(StreamTaskDeferredScreenTest, AChangeDeferredWhileLockedIsAppliedAfterTheUnlock) {
    namespace displays = platform::displays;
    testing::ScopedEnv synthetic("QUILLMARSH_SYNTHETIC", std::nullopt);
    display::testing::ScopedMachine scoped(full_hd_that_also_takes_2560x1600());
    testing::RecordedLog log(log::Level::Info);
    Machine machine;
    testing::SimulatedDisplays listed;
    testing::TestDataChannel control("control");
    auto sink = std::make_shared<Sink>();
    auto session_display = std::make_shared<display::SessionDisplay>();
    session_display->state.window_places.shared->sleep = [](std::chrono::milliseconds) {};
    std::uint32_t width_while_locked = 0, width_after_unlock = 0;
    platform::simulate_input_desktop({true, "Winlogon"});
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        StreamInputs inputs = rtp_inputs(sink, machine, std::make_shared<StreamControls>());
        inputs.caps.max_height = 2160;
        inputs.limits.max_height = 2160;
        inputs.limits.match_display = true;
        inputs.caps.display = records::ViewerDisplay{.width = 1280, .height = 800, .scale = 2.0};
        inputs.session_display = session_display;
        inputs.displays = &listed;
        inputs.control_watch =
            std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(control.channel()).first);
        runtime.block_on([&]() -> rt::awaitable<void> {
            auto ending = inputs.session_ending;
            auto task = rt::spawn(stream_task(std::move(inputs)));
            const auto current_width = [] { return displays::current_display_mode("\\\\.\\DISPLAY1")->width; };
            for (int i = 0; i < 200 && sink->frames() < 2; ++i) co_await step();
            co_await rt::sleep(5s);  // two turns of the retry while still locked
            width_while_locked = current_width();
            platform::simulate_input_desktop({});
            for (int i = 0; i < 400 && current_width() != 2560; ++i) co_await step();
            width_after_unlock = current_width();
            ending->store(true);
            (void)co_await task.join();
        }());
    }
    platform::simulate_input_desktop({});
    EXPECT_EQ(width_while_locked, 1920u);
    EXPECT_EQ(width_after_unlock, 2560u);
    const auto logged = [&](log::Level level, const std::string& line) {
        const auto lines = log.messages(level);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(logged(log::Level::Warn, "could not match the viewer's screen: " + std::string(display::kDeferredWhileLocked)));
    EXPECT_TRUE(logged(log::Level::Info, "desktop matched to the viewer's screen after the unlock: physical display mode 2560x1600 @ 60 Hz"));
    EXPECT_FALSE(session_display->state.deferred_match);
    EXPECT_EQ(control.sent_of("monitors").size(), 2u);  // the first cycle's, and the changed desktop's
    session_display.reset();
    EXPECT_EQ(displays::current_display_mode("\\\\.\\DISPLAY1")->width, 1920u);
}

}  // namespace
}  // namespace quillmarsh::host::session
