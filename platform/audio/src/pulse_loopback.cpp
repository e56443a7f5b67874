#include "pulse_loopback.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pulse_tap.hpp"
#include "pulse_tap_follower.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

class PulseLoopback final : public LoopbackStream {
public:
    PulseLoopback(std::unique_ptr<PulseConnection> connection, SampleFormat format, DataCallback data, ErrorCallback error)
        : connection_(std::move(connection)), format_(format), data_(std::move(data)), error_(std::move(error)) {}

    ~PulseLoopback() override {
        pa_threaded_mainloop_lock(connection_->loop());
        ready_ = false;
        follower_.reset();
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_threaded_mainloop_unlock(connection_->loop());
        // On this connection, so the server has ended the stream before it looks who records a tap.
        if (!sink_.empty()) close_unrecorded_taps(*connection_, sink_);
        pa_threaded_mainloop_lock(connection_->loop());
        pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
        pa_threaded_mainloop_unlock(connection_->loop());
    }

    Result<void> start(const PulseSink& sink, const std::string& source) {
        sink_ = sink.name;
        pa_threaded_mainloop_lock(connection_->loop());
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, kLoopbackOfProperty, sink.name.c_str());
        stream_ = pa_stream_new_with_proplist(connection_->context(), "quillmarsh loopback", &sink.spec, &sink.map, properties);
        pa_proplist_free(properties);
        if (stream_ == nullptr) return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
        pa_stream_set_state_callback(stream_, on_state, this);
        pa_stream_set_read_callback(stream_, on_read, this);
        pa_stream_set_overflow_callback(stream_, on_overflow, this);
        pa_stream_set_moved_callback(stream_, on_moved, this);
        pa_context_set_state_callback(connection_->context(), on_context, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &sink.spec));
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
            pa_threaded_mainloop_wait(connection_->loop());
        }
        follower_ = std::make_unique<TapFollower>(*connection_, sink, stream_);
        ready_ = true;
        pa_threaded_mainloop_unlock(connection_->loop());
        return {};
    }

private:
    Result<void> unlock_with(std::string text) {
        pa_threaded_mainloop_unlock(connection_->loop());
        return fail(std::move(text));
    }

    void report(StreamErrorKind kind, std::string text) {
        if (ready_) error_(StreamError{kind, std::move(text)});
    }

    static void on_state(pa_stream* s, void* user) {
        auto* self = static_cast<PulseLoopback*>(user);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED) self->report(StreamErrorKind::StreamInvalidated, "the loopback stream failed");
        if (state == PA_STREAM_TERMINATED) self->report(StreamErrorKind::DeviceNotAvailable, "the output went away");
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    }

    static void on_context(pa_context* c, void* user) {
        auto* self = static_cast<PulseLoopback*>(user);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
            self->report(StreamErrorKind::DeviceNotAvailable, "the sound server went away");
        }
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    }

    static void on_overflow(pa_stream*, void* user) {
        static_cast<PulseLoopback*>(user)->report(StreamErrorKind::Xrun, "buffer overrun");
    }

    static void on_moved(pa_stream*, void* user) {
        static_cast<PulseLoopback*>(user)->report(StreamErrorKind::RouteChanged, "the stream moved to another output");
    }

    static void on_read(pa_stream* s, std::size_t, void* user) {
        auto* self = static_cast<PulseLoopback*>(user);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
            if (bytes == 0) break;
            self->deliver(data, bytes);
            pa_stream_drop(s);
        }
    }

    void deliver(const void* data, std::size_t bytes) {
        if (data == nullptr) {
            // A hole: its silence, in a buffer that grows to the largest hole seen.
            if (silence_.size() < bytes) silence_.resize(bytes);
            capture_silence(format_, std::span(silence_.data(), bytes));
            data_(std::span<const std::uint8_t>(silence_.data(), bytes), format_);
            return;
        }
        if (format_ == SampleFormat::I24) {
            shifted_.resize(bytes / 4);
            std::memcpy(shifted_.data(), data, shifted_.size() * 4);
            shift_i24(shifted_);
            data_(std::span(reinterpret_cast<const std::uint8_t*>(shifted_.data()), shifted_.size() * 4), format_);
            return;
        }
        data_(std::span(static_cast<const std::uint8_t*>(data), bytes), format_);
    }

    std::unique_ptr<PulseConnection> connection_;
    std::string sink_;
    SampleFormat format_;
    DataCallback data_;
    ErrorCallback error_;
    pa_stream* stream_ = nullptr;
    std::unique_ptr<TapFollower> follower_;
    bool ready_ = false;
    std::vector<std::uint8_t> silence_;
    std::vector<std::int32_t> shifted_;
};

}  // namespace

Result<std::unique_ptr<LoopbackStream>> open_pulse_loopback(const PulseSink& sink, const std::string& source, DataCallback data,
                                                            ErrorCallback error) {
    const MixFormat format = mix_format_of(sink.spec);
    if (!format.format) return fail("unsupported sample format " + format.format_text);
    auto connection = PulseConnection::connect(kPulseClientName);
    if (!connection) return fail(std::move(connection.error()));
    auto stream = std::make_unique<PulseLoopback>(std::move(*connection), *format.format, std::move(data), std::move(error));
    auto started = stream->start(sink, source);
    if (!started) return fail(std::move(started.error()));
    return std::unique_ptr<LoopbackStream>(std::move(stream));
}

struct PulsePeakMeter::Meter {
    std::string sink;
    pa_stream* stream = nullptr;
    float peak = 0.0F;

    static void on_read(pa_stream* s, std::size_t, void* user) {
        auto* self = static_cast<Meter*>(user);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
            if (bytes == 0) break;
            if (data != nullptr) {
                const auto* values = static_cast<const float*>(data);
                for (std::size_t i = 0; i < bytes / sizeof(float); ++i) self->peak = std::max(self->peak, std::fabs(values[i]));
            }
            pa_stream_drop(s);
        }
    }
};

PulsePeakMeter::PulsePeakMeter() = default;

void PulsePeakMeter::drop_all() {
    if (!connection_) return;
    pa_threaded_mainloop_lock(connection_->loop());
    for (const auto& m : meters_) {
        pa_stream_set_read_callback(m->stream, nullptr, nullptr);
        pa_stream_disconnect(m->stream);
        pa_stream_unref(m->stream);
    }
    meters_.clear();
    pa_threaded_mainloop_unlock(connection_->loop());
    connection_.reset();
}

std::vector<std::pair<std::string, float>> PulsePeakMeter::take(const std::vector<PulseSink>& sinks) {
    std::vector<std::pair<std::string, float>> out;
    if (connection_ && !connection_->usable()) drop_all();
    if (!connection_) {
        auto connected = PulseConnection::connect(kPulseClientName);
        if (!connected) return out;
        connection_ = std::move(*connected);
    }
    PulseConnection& connection = *connection_;
    pa_threaded_mainloop_lock(connection.loop());
    std::erase_if(meters_, [&](const std::unique_ptr<Meter>& m) {
        const bool gone = std::none_of(sinks.begin(), sinks.end(), [&](const PulseSink& s) { return s.name == m->sink; }) ||
                          !PA_STREAM_IS_GOOD(pa_stream_get_state(m->stream));
        if (gone) {
            pa_stream_set_read_callback(m->stream, nullptr, nullptr);
            pa_stream_disconnect(m->stream);
            pa_stream_unref(m->stream);
        }
        return gone;
    });
    for (const PulseSink& sink : sinks) {
        auto it = std::find_if(meters_.begin(), meters_.end(), [&](const auto& m) { return m->sink == sink.name; });
        if (it == meters_.end()) {
            auto meter = std::make_unique<Meter>();
            meter->sink = sink.name;
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 25, 1};
            meter->stream = pa_stream_new(connection.context(), "quillmarsh peak", &spec, nullptr);
            if (meter->stream == nullptr) continue;
            pa_stream_set_read_callback(meter->stream, Meter::on_read, meter.get());
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.fragsize = sizeof(float);
            pa_stream_connect_record(meter->stream, sink.monitor.c_str(), &attr,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY));
            meters_.push_back(std::move(meter));
            continue;  // its first level comes with the next call
        }
        out.emplace_back(sink.name, std::min(1.0F, (*it)->peak));
        (*it)->peak = 0.0F;
    }
    pa_threaded_mainloop_unlock(connection.loop());
    return out;
}

PulsePeakMeter::~PulsePeakMeter() { drop_all(); }

}  // namespace quillmarsh::platform::audio_endpoints
