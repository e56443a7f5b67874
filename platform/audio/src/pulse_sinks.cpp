#include "pulse_sinks.hpp"

#include "pulse_tap.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

struct SinkQuery {
    pa_threaded_mainloop* loop;
    std::vector<PulseSink> sinks;
    bool done = false;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* q = static_cast<SinkQuery*>(user);
    if (eol != 0 || info == nullptr) {
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    const char* tap_of = pa_proplist_gets(info->proplist, kTapOfProperty);
    q->sinks.push_back(PulseSink{.index = info->index,
                                 .owner_module = info->owner_module,
                                 .name = info->name != nullptr ? info->name : "",
                                 .description = info->description != nullptr ? info->description : "",
                                 .monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "",
                                 .monitor_index = info->monitor_source,
                                 .spec = info->sample_spec,
                                 .map = info->channel_map,
                                 .muted = info->mute != 0,
                                 .tap_of = tap_of != nullptr ? tap_of : ""});
}

struct ServerQuery {
    pa_threaded_mainloop* loop;
    std::optional<std::string> default_sink;
    bool done = false;
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
    auto* q = static_cast<ServerQuery*>(user);
    if (info != nullptr && info->default_sink_name != nullptr) q->default_sink = info->default_sink_name;
    q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

struct SuccessQuery {
    pa_threaded_mainloop* loop;
    bool ok = false;
    bool done = false;
};

void on_success(pa_context*, int success, void* user) {
    auto* q = static_cast<SuccessQuery*>(user);
    q->ok = success != 0;
    q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

std::optional<std::vector<PulseSink>> list_sinks(PulseConnection& connection) {
    auto sinks = list_all_sinks(connection);
    if (sinks) std::erase_if(*sinks, [](const PulseSink& s) { return !s.tap_of.empty(); });
    return sinks;
}

std::optional<std::vector<PulseSink>> list_all_sinks(PulseConnection& connection) {
    SinkQuery q{connection.loop()};
    const bool ok = connection.run([&] { return pa_context_get_sink_info_list(connection.context(), on_sink, &q); },
                                   [&] { return q.done; });
    if (!ok) return std::nullopt;
    return std::move(q.sinks);
}

std::optional<PulseSink> find_sink(PulseConnection& connection, const std::string& name) {
    SinkQuery q{connection.loop()};
    const bool ok = connection.run(
        [&] { return pa_context_get_sink_info_by_name(connection.context(), name.c_str(), on_sink, &q); },
        [&] { return q.done; });
    if (!ok || q.sinks.empty()) return std::nullopt;
    return std::move(q.sinks.front());
}

std::optional<std::string> default_sink_name(PulseConnection& connection) {
    ServerQuery q{connection.loop()};
    const bool ok = connection.run([&] { return pa_context_get_server_info(connection.context(), on_server, &q); },
                                   [&] { return q.done; });
    if (!ok) return std::nullopt;
    return q.default_sink;
}

bool run_for_success(PulseConnection& connection, const std::function<pa_operation*(pa_context_success_cb_t, void*)>& start) {
    SuccessQuery q{connection.loop()};
    const bool ok = connection.run([&] { return start(on_success, &q); }, [&] { return q.done; });
    return ok && q.ok;
}

bool set_sink_mute(PulseConnection& connection, const std::string& name, bool muted) {
    return run_for_success(connection, [&](pa_context_success_cb_t done, void* user) {
        return pa_context_set_sink_mute_by_name(connection.context(), name.c_str(), muted ? 1 : 0, done, user);
    });
}

MixFormat mix_format_of(const pa_sample_spec& spec) {
    MixFormat f{.channels = spec.channels, .rate = spec.rate};
    switch (spec.format) {
        case PA_SAMPLE_FLOAT32LE: f.format = SampleFormat::F32; break;
        case PA_SAMPLE_S16LE: f.format = SampleFormat::I16; break;
        case PA_SAMPLE_S32LE: f.format = SampleFormat::I32; break;
        case PA_SAMPLE_S24_32LE: f.format = SampleFormat::I24; break;
        case PA_SAMPLE_U8: f.format = SampleFormat::U8; break;
        default: break;
    }
    f.format_text = f.format ? std::string(format_name(*f.format)) : std::string(pa_sample_format_to_string(spec.format));
    return f;
}

}  // namespace quillmarsh::platform::audio_endpoints
