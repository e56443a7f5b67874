#include "audio/loopback_capture.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/stereo_converter.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::audio {
namespace {

namespace endpoints = platform::audio_endpoints;
inline constexpr log::Target kLog{"quillmarsh_host::audio::windows"};

std::vector<float> as_floats(std::span<const std::uint8_t> bytes, endpoints::SampleFormat format) {
    std::vector<float> out;
    if (format == endpoints::SampleFormat::F32) {
        out.resize(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
    out.resize(bytes.size() / sizeof(std::int16_t));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + i * sizeof(s), sizeof(s));
        out[i] = static_cast<float>(s) / 32767.0F;
    }
    return out;
}

void on_stream_error(std::atomic<bool>& failed, const endpoints::StreamError& error) {
    using Kind = endpoints::StreamErrorKind;
    if (error.kind == Kind::RouteChanged || error.kind == Kind::RealtimeDenied || error.kind == Kind::Xrun) {
        log::debug(kLog, "audio loopback: {}", error.description);
        return;
    }
    if (!failed.exchange(true)) log::warn(kLog, "audio loopback stream error: {}", error.description);
}

}  // namespace

void raise_peak(std::atomic<std::uint32_t>& peak, float level) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(level);
    std::uint32_t current = peak.load();
    while (current < bits && !peak.compare_exchange_weak(current, bits)) {
    }
}

float LoopbackCapture::take_peak() const { return std::bit_cast<float>(peak->exchange(0)); }

std::optional<std::string> default_output_endpoint_id() { return endpoints::audio_system().default_endpoint(); }

Result<LoopbackCapture> open_loopback_capture(const AudioProducer& producer, const std::optional<std::string>& endpoint_id) {
    auto& system = endpoints::audio_system();
    const std::vector<endpoints::Endpoint> present = system.endpoints();
    std::optional<std::string> wanted = endpoint_id ? endpoint_id : system.default_endpoint();
    const endpoints::Endpoint* device = nullptr;
    for (const auto& e : present) {
        if (wanted && e.id == *wanted) device = &e;
    }
    if (device == nullptr) {
        const std::optional<std::string> fallback = system.default_endpoint();
        for (const auto& e : present) {
            if (fallback && e.id == *fallback) device = &e;
        }
    }
    if (device == nullptr) return fail("no output device for loopback");
    auto format = system.mix_format(device->id);
    if (!format) return fail(std::move(format.error()).context("default output config"));
    if (format->format != endpoints::SampleFormat::F32 && format->format != endpoints::SampleFormat::I16) {
        return fail("unsupported loopback sample format " + format->format_text);
    }
    LoopbackCapture capture{.peak = std::make_shared<std::atomic<std::uint32_t>>(0),
                            .failed = std::make_shared<std::atomic<bool>>(false),
                            .label = device->label.empty() ? "the default output" : device->label,
                            .endpoint_id = device->id};
    auto converter = std::make_shared<StereoConverter>(format->channels, format->rate);
    auto data = [peak = capture.peak, producer, converter](std::span<const std::uint8_t> bytes, endpoints::SampleFormat f) {
        const std::vector<float> samples = as_floats(bytes, f);
        float m = 0.0F;
        for (float s : samples) {
            if (!std::isnan(s)) m = std::fmax(m, std::fabs(s));
        }
        raise_peak(*peak, m);
        (void)producer.push(converter->convert(samples));  // the watcher stops the stream, not the answer
    };
    auto error = [failed = capture.failed](const endpoints::StreamError& e) { on_stream_error(*failed, e); };
    auto stream = system.open_loopback(device->id, *format, std::move(data), std::move(error));
    if (!stream) return fail(std::move(stream.error()).context("build loopback stream"));
    capture.stream = std::move(*stream);
    return capture;
}

}  // namespace quillmarsh::host::audio
