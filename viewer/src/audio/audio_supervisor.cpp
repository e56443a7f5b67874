#include "audio/audio_supervisor.hpp"

#include "audio/audio_resampler.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::audio {
namespace {

namespace out = platform::audio_output;

constexpr log::Target kLog{"quillmarsh_client::audio"};
constexpr std::uint32_t kPreferredRate = 48000;

Result<out::OutputConfig> choose_config(out::OutputDevice& device) {
    for (const out::SupportedOutput& range : device.supported_outputs()) {
        if (range.float32 && range.channels >= 2 && range.min_rate <= kPreferredRate && kPreferredRate <= range.max_rate)
            return out::OutputConfig{kPreferredRate, range.channels};
    }
    auto fallback = device.default_output();
    if (!fallback) return fail(std::move(fallback.error()).context("no audio output configuration"));
    return fallback;
}

void report_stream_error(DeviceEvents& events, std::uint64_t generation, const out::StreamError& error) {
    if (error.kind == out::StreamErrorKind::Underrun) log::debug(kLog, "audio output: {}", error.text);
    else log::warn(kLog, "audio output: {}", error.text);
    events.send(StreamErrorEvent{generation, error.kind});
}

}  // namespace

void AudioSupervisor::poll(Instant now) {
    if (now < next_poll_) return;
    next_poll_ = now + kDevicePollInterval;
    check_default_device(now);
}

void AudioSupervisor::check_default_device(Instant now) {
    std::unique_ptr<out::OutputDevice> device = library_.default_device();
    if (!device) {
        status_(std::string(kNoDeviceText));
        have_device_ = false;
        retry_at_ = now + std::chrono::seconds(1);
        return;
    }
    std::optional<std::string> name = device->name();
    if (retry_at_ && now < *retry_at_) return;
    if (have_device_ && (!name || !name_ || *name == *name_)) return;
    if (auto opened = open(*device, std::move(name), now); !opened) {
        status_(std::string(kOpenFailedText));
        retry_at_ = now + std::chrono::seconds(1);
        if (failed_before_) log::debug(kLog, "audio output still unavailable: {}", opened.error().chain_text());
        else log::warn(kLog, "audio output unavailable: {}", opened.error().chain_text());
        failed_before_ = true;
    }
}

Result<void> AudioSupervisor::open(out::OutputDevice& device, std::optional<std::string> name, Instant now) {
    const std::uint64_t generation = ++generations_;
    auto config = choose_config(device);
    if (!config) return fail(std::move(config.error()));
    const std::uint16_t channels = config->channels;
    auto data = [queue = queue_, generation, channels](std::span<float> buffer) {
        std::lock_guard guard(queue->lock);
        fill_output_buffer(queue->queue, generation, channels, buffer);
    };
    auto error = [events = events_, generation](const out::StreamError& e) { report_stream_error(*events, generation, e); };
    auto stream = device.build_stream(*config, config->rate / 200, data, error);
    if (!stream) stream = device.build_stream(*config, std::nullopt, data, error);
    if (!stream) return fail(std::move(stream.error()).context("audio output stream"));
    if (auto started = (*stream)->start(); !started) return fail(std::move(started.error()).context("start audio output"));

    {
        std::lock_guard guard(queue_->lock);
        PlaybackQueue& queue = queue_->queue;
        if (queue.device_rate != 0 && queue.device_rate != config->rate && !queue.samples.empty()) {
            AudioResampler convert(static_cast<double>(queue.device_rate) / config->rate);
            const std::vector<float> old(queue.samples.begin(), queue.samples.end());
            const std::vector<float> converted = convert.process(old);
            queue.samples.assign(converted.begin(), converted.end());
        }
        queue.device_rate = config->rate;
        queue.generation = generation;
    }
    const bool replaced = stream_ != nullptr;
    stream_ = std::move(*stream);
    if (replaced) log::info(kLog, "audio output now on the default device: {} Hz, {} channels", config->rate, channels);
    else log::info(kLog, "audio output {} Hz, {} channels", config->rate, channels);
    have_device_ = true;
    name_ = std::move(name);
    retry_at_ = now + std::chrono::milliseconds(250);
    failed_before_ = false;
    current_generation_ = generation;
    status_(std::nullopt);
    return {};
}

void AudioSupervisor::handle(const StreamErrorEvent& event, Instant now) {
    if (event.generation != current_generation_) return;
    switch (event.kind) {
        case out::StreamErrorKind::Underrun:
        case out::StreamErrorKind::RealtimeRefused: return;
        case out::StreamErrorKind::Rerouted:
            if (!have_device_) status_(std::string(kStoppedText));
            next_poll_ = now;
            return;
        case out::StreamErrorKind::Other:
            have_device_ = false;
            status_(std::string(kStoppedText));
            next_poll_ = now;
            return;
    }
}

void audio_device_supervisor(out::AudioOutputLibrary& library, std::shared_ptr<SharedPlaybackQueue> queue,
                             std::shared_ptr<DeviceEvents> events, AudioStatus status) {
    AudioSupervisor supervisor(library, std::move(queue), events, std::move(status), std::chrono::steady_clock::now());
    for (;;) {
        supervisor.poll(std::chrono::steady_clock::now());
        std::optional<DeviceEvent> event = events->wait_until(supervisor.next_poll());
        if (!event) continue;
        if (std::holds_alternative<StopSupervisor>(*event)) break;
        supervisor.handle(std::get<StreamErrorEvent>(*event), std::chrono::steady_clock::now());
    }
}

}  // namespace quillmarsh::viewer::audio
