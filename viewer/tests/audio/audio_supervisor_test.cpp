#include "audio/audio_supervisor.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::audio {
namespace {

using namespace std::chrono_literals;
namespace out = platform::audio_output;

struct FakeStream final : out::OutputStream {
    out::DataCallback data;
    out::ErrorCallback error;
    bool fail_start = false;
    Result<void> start() override {
        if (fail_start) return fail("device busy");
        return {};
    }
};

struct DeviceScript {
    std::optional<std::string> name = "Speakers";
    std::vector<out::SupportedOutput> supported{{true, 2, 8000, 192000}};
    out::OutputConfig fallback{44100, 2};
    int fixed_buffer_failures = 0;  // builds with a fixed buffer that fail
    bool build_fails = false, start_fails = false;
};

class FakeLibrary final : public out::AudioOutputLibrary {
public:
    std::optional<DeviceScript> device = DeviceScript{};
    std::vector<FakeStream*> streams;  // the last one built is current
    std::vector<std::optional<std::uint32_t>> buffers;

    std::unique_ptr<out::OutputDevice> default_device() override;
};

class FakeDevice final : public out::OutputDevice {
public:
    FakeDevice(FakeLibrary& library, DeviceScript& script) : library_(library), script_(script) {}
    std::optional<std::string> name() override { return script_.name; }
    std::vector<out::SupportedOutput> supported_outputs() override { return script_.supported; }
    Result<out::OutputConfig> default_output() override { return script_.fallback; }
    Result<std::unique_ptr<out::OutputStream>> build_stream(const out::OutputConfig&, std::optional<std::uint32_t> frames,
                                                            out::DataCallback data, out::ErrorCallback error) override {
        library_.buffers.push_back(frames);
        if (script_.build_fails || (frames && script_.fixed_buffer_failures-- > 0)) return fail("invalid argument");
        auto stream = std::make_unique<FakeStream>();
        stream->data = std::move(data);
        stream->error = std::move(error);
        stream->fail_start = script_.start_fails;
        library_.streams.push_back(stream.get());
        return std::unique_ptr<out::OutputStream>(std::move(stream));
    }

private:
    FakeLibrary& library_;
    DeviceScript& script_;
};

std::unique_ptr<out::OutputDevice> FakeLibrary::default_device() {
    if (!device) return nullptr;
    return std::make_unique<FakeDevice>(*this, *device);
}

struct SupervisorRig {
    log::Capture capture;
    FakeLibrary library;
    std::shared_ptr<SharedPlaybackQueue> queue = std::make_shared<SharedPlaybackQueue>();
    std::shared_ptr<DeviceEvents> events = std::make_shared<DeviceEvents>();
    std::vector<std::optional<std::string>> statuses;
    Instant now = Instant{} + 50s;
    AudioSupervisor supervisor{library, queue, events, [this](std::optional<std::string> s) { statuses.push_back(std::move(s)); },
                               now};

    void at(std::chrono::milliseconds later) {
        now += later;
        supervisor.poll(now);
    }
    // The events the streams' error callbacks sent, handled as the thread would.
    void deliver() {
        while (auto event = events->wait_until(std::chrono::steady_clock::now())) supervisor.handle(std::get<StreamErrorEvent>(*event), now);
    }
    std::uint64_t generation() {
        std::lock_guard guard(queue->lock);
        return queue->queue.generation;
    }
};

TEST(AudioSupervisor, OpensTheDefaultDeviceAt48kWithA5MsBuffer) {
    SupervisorRig rig;
    rig.at(0ms);
    ASSERT_EQ(rig.library.streams.size(), 1u);
    EXPECT_EQ(rig.library.buffers, (std::vector<std::optional<std::uint32_t>>{240}));
    EXPECT_TRUE(rig.capture.contains("audio output 48000 Hz, 2 channels"));
    EXPECT_EQ(rig.statuses, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(rig.queue->queue.device_rate, 48000u);
    EXPECT_EQ(rig.generation(), 1u);
    rig.at(500ms);
    EXPECT_EQ(rig.library.streams.size(), 1u);  // same device, nothing reopened
}

TEST(AudioSupervisor, FallsBackToTheDefaultConfigurationAndBuffer) {
    SupervisorRig rig;
    rig.library.device->supported = {{true, 1, 8000, 48000}, {false, 2, 8000, 48000}};
    rig.library.device->fixed_buffer_failures = 1;
    rig.at(0ms);
    EXPECT_EQ(rig.library.buffers, (std::vector<std::optional<std::uint32_t>>{220, std::nullopt}));
    EXPECT_TRUE(rig.capture.contains("audio output 44100 Hz, 2 channels"));
}

TEST(AudioSupervisor, FailedOpenRetriesEverySecondAndLogsOnceAsWarning) {
    SupervisorRig rig;
    rig.library.device->start_fails = true;
    rig.at(0ms);
    EXPECT_EQ(rig.statuses.back(), std::string(kOpenFailedText));
    EXPECT_TRUE(rig.capture.contains("audio output unavailable: start audio output: device busy"));
    rig.at(500ms);
    EXPECT_EQ(rig.library.buffers.size(), 1u);  // retry_at not reached
    rig.at(500ms);
    EXPECT_EQ(rig.library.buffers.size(), 2u);
    EXPECT_TRUE(rig.capture.contains("audio output still unavailable: start audio output: device busy"));
    EXPECT_EQ(rig.capture.count("audio output unavailable"), 1u);
    rig.library.device->start_fails = false;
    rig.library.device->build_fails = true;
    rig.at(1000ms);
    EXPECT_TRUE(rig.capture.contains("audio output still unavailable: audio output stream: invalid argument"));
    rig.library.device->build_fails = false;
    rig.at(1000ms);
    EXPECT_EQ(rig.statuses.back(), std::nullopt);
}

TEST(AudioSupervisor, NoDeviceThenADevice) {
    SupervisorRig rig;
    rig.library.device.reset();
    rig.at(0ms);
    EXPECT_EQ(rig.statuses, (std::vector<std::optional<std::string>>{std::string(kNoDeviceText)}));
    rig.library.device = DeviceScript{};
    rig.at(500ms);
    EXPECT_TRUE(rig.library.streams.empty());  // a second after the miss
    rig.at(500ms);
    EXPECT_EQ(rig.library.streams.size(), 1u);
}

TEST(AudioSupervisor, RerouteChecksAtOnceAndReopensOnlyForAnotherName) {
    SupervisorRig rig;
    rig.at(0ms);
    rig.now += 300ms;
    rig.library.streams.back()->error({out::StreamErrorKind::Rerouted, "moved"});
    rig.deliver();
    EXPECT_EQ(rig.supervisor.next_poll(), rig.now);
    rig.at(0ms);
    EXPECT_EQ(rig.library.streams.size(), 1u);
    rig.library.device->name = "Headphones";
    rig.library.device->supported = {{true, 2, 44100, 44100}};
    rig.library.device->fallback = {44100, 2};
    {
        std::lock_guard guard(rig.queue->lock);
        rig.queue->queue.samples.assign(960, 0.5f);
    }
    // The first stream's callbacks, kept past its release as a late render thread would run them.
    const out::DataCallback old_data = rig.library.streams.back()->data;
    const out::ErrorCallback old_error = rig.library.streams.back()->error;
    old_error({out::StreamErrorKind::Rerouted, "moved"});
    rig.deliver();
    rig.at(0ms);
    ASSERT_EQ(rig.library.streams.size(), 2u);
    EXPECT_TRUE(rig.capture.contains("audio output now on the default device: 44100 Hz, 2 channels"));
    EXPECT_EQ(rig.generation(), 2u);
    // The queued sound was converted, not dropped.
    EXPECT_NEAR(rig.queue->queue.samples.size() / 2.0, 480 * 44100.0 / 48000.0, 2);
    // The replaced stream's callbacks play silence and its errors are ignored.
    std::vector<float> buffer(4, -1);
    old_data(buffer);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.0f));
    const auto statuses = rig.statuses.size();
    old_error({out::StreamErrorKind::Other, "gone"});
    rig.deliver();
    EXPECT_EQ(rig.statuses.size(), statuses);
}

TEST(AudioSupervisor, LostStreamReconnects) {
    SupervisorRig rig;
    rig.at(0ms);
    rig.now += 400ms;
    rig.library.streams.back()->error({out::StreamErrorKind::Underrun, "buffer underrun"});
    rig.deliver();
    EXPECT_EQ(rig.statuses.size(), 1u);
    rig.library.streams.back()->error({out::StreamErrorKind::Other, "connection terminated"});
    rig.deliver();
    EXPECT_EQ(rig.statuses.back(), std::string(kStoppedText));
    EXPECT_TRUE(rig.capture.contains("audio output: connection terminated"));
    rig.at(0ms);
    EXPECT_EQ(rig.library.streams.size(), 2u);
    EXPECT_EQ(rig.statuses.back(), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh::viewer::audio
