#include "pulse_tap.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace quillmarsh::platform::audio_endpoints {
namespace {

// A sink input on its sink, or a source output on its source.
struct DeviceStream {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t device = PA_INVALID_INDEX;
    std::uint32_t owner_module = PA_INVALID_INDEX;
    std::string loopback_of;
};

struct StreamQuery {
    pa_threaded_mainloop* loop;
    std::vector<DeviceStream> streams;
    bool done = false;

    void finish() {
        done = true;
        pa_threaded_mainloop_signal(loop, 0);
    }
};

void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto* q = static_cast<StreamQuery*>(user);
    if (eol != 0 || info == nullptr) return q->finish();
    q->streams.push_back({.index = info->index, .device = info->sink, .owner_module = info->owner_module});
}

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* user) {
    auto* q = static_cast<StreamQuery*>(user);
    if (eol != 0 || info == nullptr) return q->finish();
    const char* of = pa_proplist_gets(info->proplist, kLoopbackOfProperty);
    q->streams.push_back({.index = info->index, .device = info->source, .owner_module = info->owner_module, .loopback_of = of ? of : ""});
}

std::vector<DeviceStream> sink_inputs(PulseConnection& connection) {
    StreamQuery q{connection.loop()};
    connection.run([&] { return pa_context_get_sink_input_info_list(connection.context(), on_sink_input, &q); }, [&] { return q.done; });
    return std::move(q.streams);
}

std::vector<DeviceStream> source_outputs(PulseConnection& connection) {
    StreamQuery q{connection.loop()};
    connection.run([&] { return pa_context_get_source_output_info_list(connection.context(), on_source_output, &q); },
                   [&] { return q.done; });
    return std::move(q.streams);
}

struct ModuleQuery {
    pa_threaded_mainloop* loop;
    std::uint32_t index = PA_INVALID_INDEX;
    bool done = false;
};

void on_module(pa_context*, std::uint32_t index, void* user) {
    auto* q = static_cast<ModuleQuery*>(user);
    q->index = index;
    q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

std::uint32_t load_module(PulseConnection& connection, const char* name, const std::string& arguments) {
    ModuleQuery q{connection.loop()};
    connection.run([&] { return pa_context_load_module(connection.context(), name, arguments.c_str(), on_module, &q); },
                   [&] { return q.done; });
    return q.index;
}

void move_sink_input(PulseConnection& connection, std::uint32_t stream, std::uint32_t sink) {
    (void)run_for_success(connection, [&](pa_context_success_cb_t done, void* user) {
        return pa_context_move_sink_input_by_index(connection.context(), stream, sink, done, user);
    });
}

void move_source_output(PulseConnection& connection, std::uint32_t stream, std::uint32_t source) {
    (void)run_for_success(connection, [&](pa_context_success_cb_t done, void* user) {
        return pa_context_move_source_output_by_index(connection.context(), stream, source, done, user);
    });
}

std::vector<PulseSink> taps_of(const std::vector<PulseSink>& sinks, const std::string& sink) {
    std::vector<PulseSink> out;
    std::copy_if(sinks.begin(), sinks.end(), std::back_inserter(out), [&](const PulseSink& s) { return s.tap_of == sink; });
    return out;
}

// The sink's streams onto the tap, except the taps' own (a tap that played into itself would loop).
void move_onto_tap(PulseConnection& connection, const std::vector<PulseSink>& sinks, const PulseSink& sink, const PulseSink& tap) {
    std::set<std::uint32_t> tap_modules;
    for (const PulseSink& s : sinks) {
        if (!s.tap_of.empty()) tap_modules.insert(s.owner_module);
    }
    for (const DeviceStream& input : sink_inputs(connection)) {
        if (input.device == sink.index && !tap_modules.contains(input.owner_module)) move_sink_input(connection, input.index, tap.index);
    }
    for (const DeviceStream& output : source_outputs(connection)) {
        if (output.device == sink.monitor_index && output.loopback_of == sink.name) {
            move_source_output(connection, output.index, tap.monitor_index);
        }
    }
}

}  // namespace

std::string tap_name(const std::string& sink) { return sink + ".quillmarsh_tap"; }

std::string tap_module_arguments(const std::string& sink) {
    return "master=" + sink + " sink_name=" + tap_name(sink) + " remix=no sink_properties=\"device.description='Quillmarsh loopback of " +
           sink + "' " + kTapOfProperty + "=" + sink + "\"";
}

std::optional<std::string> tap_monitor(PulseConnection& connection, const std::string& sink) {
    const auto sinks = list_all_sinks(connection);
    if (!sinks) return std::nullopt;
    const auto taps = taps_of(*sinks, sink);
    if (taps.empty()) return std::nullopt;
    return taps.front().monitor;
}

bool open_tap(PulseConnection& connection, const PulseSink& sink) {
    auto sinks = list_all_sinks(connection);
    if (!sinks) return false;
    auto taps = taps_of(*sinks, sink.name);
    if (taps.empty()) {
        if (load_module(connection, "module-remap-sink", tap_module_arguments(sink.name)) == PA_INVALID_INDEX) return false;
        sinks = list_all_sinks(connection);
        if (!sinks) return false;
        taps = taps_of(*sinks, sink.name);
        if (taps.empty()) return false;
    }
    move_onto_tap(connection, *sinks, sink, taps.front());
    return true;
}

void close_taps(PulseConnection& connection, const PulseSink& sink) {
    const auto sinks = list_all_sinks(connection);
    if (!sinks) return;
    for (const PulseSink& tap : taps_of(*sinks, sink.name)) {
        for (const DeviceStream& input : sink_inputs(connection)) {
            if (input.device == tap.index) move_sink_input(connection, input.index, sink.index);
        }
        for (const DeviceStream& output : source_outputs(connection)) {
            if (output.device == tap.monitor_index) move_source_output(connection, output.index, sink.monitor_index);
        }
        (void)run_for_success(connection, [&](pa_context_success_cb_t done, void* user) {
            return pa_context_unload_module(connection.context(), tap.owner_module, done, user);
        });
    }
}

void close_unrecorded_taps(PulseConnection& connection, const std::string& sink) {
    const auto sinks = list_all_sinks(connection);
    if (!sinks) return;
    const std::vector<DeviceStream> outputs = source_outputs(connection);
    for (const PulseSink& tap : *sinks) {
        if (tap.tap_of.empty() || (!sink.empty() && tap.tap_of != sink)) continue;
        const bool recorded = std::any_of(outputs.begin(), outputs.end(), [&](const DeviceStream& output) {
            return output.device == tap.monitor_index && !output.loopback_of.empty();
        });
        if (recorded) continue;
        // A tap whose sink left went with it: the server unloads a remap sink whose master is gone.
        if (auto master = find_sink(connection, tap.tap_of)) close_taps(connection, *master);
    }
}

}  // namespace quillmarsh::platform::audio_endpoints
