#include <pulse/pulseaudio.h>

#include "quillmarsh/platform/pulse_connection.hpp"
#include "quillmarsh/platform/audio_output.hpp"

namespace quillmarsh::platform::audio_output {
namespace {

using audio_endpoints::PulseConnection;

// How many fixed buffers the server keeps queued ahead of the device.
constexpr std::uint32_t kBuffersHeld = 4;

void signal_loop(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

class PulseStream final : public OutputStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, std::uint16_t channels, DataCallback data, ErrorCallback error)
        : connection_(std::move(connection)), channels_(channels), data_(std::move(data)), error_(std::move(error)) {}

    ~PulseStream() override {
        if (stream_ == nullptr) return;
        pa_threaded_mainloop_lock(connection_->loop());
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(connection_->loop());
    }

    Result<void> connect(const OutputConfig& config, std::optional<std::uint32_t> buffer_frames) {
        pa_threaded_mainloop* loop = connection_->loop();
        pa_threaded_mainloop_lock(loop);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.rate, static_cast<std::uint8_t>(config.channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
        stream_ = pa_stream_new(connection_->context(), "Quillmarsh playback", &spec, &map);
        if (stream_ == nullptr) {
            std::string text = pa_strerror(pa_context_errno(connection_->context()));
            pa_threaded_mainloop_unlock(loop);
            return fail(std::move(text));
        }
        pa_stream_set_state_callback(stream_, on_state, this);
        pa_stream_set_write_callback(stream_, on_write, this);
        pa_stream_set_underflow_callback(stream_, on_underflow, this);
        pa_stream_set_moved_callback(stream_, on_moved, this);
        pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED);
        if (buffer_frames) {
            // A device's fixed buffer is what each callback fills; the server holds a few of them, as a
            // sound card holds a few periods, so one late wake-up of this process is not a gap.
            const auto buffer_bytes = static_cast<std::uint32_t>(*buffer_frames * config.channels * sizeof(float));
            attr.minreq = buffer_bytes;
            attr.tlength = kBuffersHeld * buffer_bytes;
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
        }
        // No device: the stream follows the server's default sink.
        if (pa_stream_connect_playback(stream_, nullptr, buffer_frames ? &attr : nullptr, flags, nullptr, nullptr) < 0) {
            std::string text = pa_strerror(pa_context_errno(connection_->context()));
            pa_threaded_mainloop_unlock(loop);
            return fail(std::move(text));
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                std::string text = pa_strerror(pa_context_errno(connection_->context()));
                pa_threaded_mainloop_unlock(loop);
                return fail(std::move(text));
            }
            pa_threaded_mainloop_wait(loop);
        }
        ready_ = true;
        pa_threaded_mainloop_unlock(loop);
        return {};
    }

    Result<void> start() override {
        bool done = false, ok = false;
        struct Reply {
            bool* done;
            bool* ok;
            pa_threaded_mainloop* loop;
        } reply{&done, &ok, connection_->loop()};
        const bool ran = connection_->run(
            [&] {
                return pa_stream_cork(
                    stream_, 0,
                    [](pa_stream*, int success, void* r) {
                        auto* reply = static_cast<Reply*>(r);
                        *reply->ok = success != 0;
                        *reply->done = true;
                        signal_loop(reply->loop);
                    },
                    &reply);
            },
            [&] { return done; });
        if (!ran || !ok) return fail(pa_strerror(pa_context_errno(connection_->context())));
        return {};
    }

private:
    static void on_state(pa_stream* s, void* self) {
        auto* stream = static_cast<PulseStream*>(self);
        signal_loop(stream->connection_->loop());
        if (stream->ready_ && pa_stream_get_state(s) == PA_STREAM_FAILED)
            stream->error_({StreamErrorKind::Other, pa_strerror(pa_context_errno(stream->connection_->context()))});
    }
    static void on_write(pa_stream* s, std::size_t bytes, void* self) {
        auto* stream = static_cast<PulseStream*>(self);
        const std::size_t frame_bytes = sizeof(float) * stream->channels_;
        while (bytes >= frame_bytes) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) return;
            size -= size % frame_bytes;
            if (size == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            stream->data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
            if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= std::min(bytes, size);
        }
    }
    static void on_underflow(pa_stream*, void* self) {
        static_cast<PulseStream*>(self)->error_({StreamErrorKind::Underrun, "buffer underrun"});
    }
    static void on_moved(pa_stream*, void* self) {
        static_cast<PulseStream*>(self)->error_({StreamErrorKind::Rerouted, "stream moved to another device"});
    }

    std::shared_ptr<PulseConnection> connection_;
    std::uint16_t channels_;
    DataCallback data_;
    ErrorCallback error_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
};

class PulseDevice final : public OutputDevice {
public:
    PulseDevice(std::shared_ptr<PulseConnection> connection, std::string name, pa_sample_spec spec)
        : connection_(std::move(connection)), name_(std::move(name)), spec_(spec) {}

    std::optional<std::string> name() override { return name_; }
    // The server converts any float32 stream for the sink; its own channel count is what it takes.
    std::vector<SupportedOutput> supported_outputs() override { return {{true, spec_.channels, 1, PA_RATE_MAX}}; }
    Result<OutputConfig> default_output() override { return OutputConfig{spec_.rate, spec_.channels}; }

    Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config, std::optional<std::uint32_t> buffer_frames,
                                                       DataCallback data, ErrorCallback error) override {
        auto stream = std::make_unique<PulseStream>(connection_, config.channels, std::move(data), std::move(error));
        if (auto connected = stream->connect(config, buffer_frames); !connected) return fail(std::move(connected.error()));
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

private:
    std::shared_ptr<PulseConnection> connection_;
    std::string name_;
    pa_sample_spec spec_;
};

class PulseOutputLibrary final : public AudioOutputLibrary {
public:
    explicit PulseOutputLibrary(std::string client_name) : client_name_(std::move(client_name)) {}

    std::unique_ptr<OutputDevice> default_device() override {
        if (!connection_ || !connection_->usable()) {
            auto connected = PulseConnection::connect(client_name_);
            if (!connected) return nullptr;
            connection_ = std::move(*connected);
        }
        struct Query {
            pa_threaded_mainloop* loop;
            bool done = false;
            std::string sink;
            bool found = false;
            pa_sample_spec spec{};
        } query{connection_->loop()};
        pa_context* context = connection_->context();
        const bool ran = connection_->run(
            [&] {
                return pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* q) {
                        auto* query = static_cast<Query*>(q);
                        if (info != nullptr && info->default_sink_name != nullptr) query->sink = info->default_sink_name;
                        query->done = true;
                        signal_loop(query->loop);
                    },
                    &query);
            },
            [&] { return query.done; });
        if (!ran || query.sink.empty()) return nullptr;
        query.done = false;
        const bool listed = connection_->run(
            [&] {
                return pa_context_get_sink_info_by_name(
                    context, query.sink.c_str(),
                    [](pa_context*, const pa_sink_info* info, int eol, void* q) {
                        auto* query = static_cast<Query*>(q);
                        if (info != nullptr) {
                            query->spec = info->sample_spec;
                            query->found = true;
                        }
                        if (eol != 0) {
                            query->done = true;
                            signal_loop(query->loop);
                        }
                    },
                    &query);
            },
            [&] { return query.done; });
        if (!listed || !query.found) return nullptr;
        return std::make_unique<PulseDevice>(connection_, query.sink, query.spec);
    }

private:
    std::string client_name_;
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::unique_ptr<AudioOutputLibrary> pulse_audio_output(std::string client_name) {
    return std::make_unique<PulseOutputLibrary>(std::move(client_name));
}

}  // namespace quillmarsh::platform::audio_output
