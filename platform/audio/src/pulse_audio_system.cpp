#include "pulse_audio_system.hpp"

#include <mutex>

#include "pulse_loopback.hpp"
#include "pulse_tap.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

// Every call opens its own short connection, so a restarted server is simply found again.
class PulseAudioSystem final : public AudioSystem {
public:
    std::vector<Endpoint> endpoints() override {
        std::vector<Endpoint> out;
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return out;
        for (auto& sink : list_sinks(**c).value_or(std::vector<PulseSink>{})) out.push_back({sink.name, sink.description});
        return out;
    }

    std::optional<std::string> default_endpoint() override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return std::nullopt;
        auto name = default_sink_name(**c);
        if (!name) return std::nullopt;
        auto sink = find_sink(**c, *name);
        if (!sink) return std::nullopt;
        // The server may pick a tap as its default; the output is the sink behind it.
        return sink->tap_of.empty() ? name : sink->tap_of;
    }

    Result<MixFormat> mix_format(const std::string& id) override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return fail(std::move(c.error()));
        auto sink = find_sink(**c, id);
        if (!sink) return fail("no such output: " + id);
        return mix_format_of(sink->spec);
    }

    Result<std::unique_ptr<LoopbackStream>> open_loopback(const std::string& id, const MixFormat&, DataCallback data,
                                                          ErrorCallback error) override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return fail(std::move(c.error()));
        auto sink = find_sink(**c, id);
        if (!sink) return fail("no such output: " + id);
        // The monitor of a sink muted already (by the user, before the session) records silence.
        if (sink->muted) (void)open_tap(**c, *sink);
        return open_pulse_loopback(*sink, tap_monitor(**c, id).value_or(sink->monitor), std::move(data), std::move(error));
    }

    std::vector<std::pair<std::string, float>> peaks() override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return {};
        auto sinks = list_sinks(**c);
        if (!sinks) return {};
        std::lock_guard lock(meter_mutex_);
        return meter_.take(*sinks);
    }

    MuteResult set_mute(const std::string& id, MuteAction action) override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (!c) return MuteResult::Unavailable;
        auto sink = find_sink(**c, id);
        if (!sink) return MuteResult::Unavailable;
        // A sink muted already is left as it is: a capture of it records a tap already (open_loopback).
        const bool tapping = action == MuteAction::Mute && !sink->muted && open_tap(**c, *sink);
        if (action != MuteAction::Read && !set_sink_mute(**c, id, action == MuteAction::Mute)) {
            if (tapping) close_taps(**c, *sink);
            return MuteResult::Unavailable;
        }
        if (action == MuteAction::Unmute) close_taps(**c, *sink);
        return sink->muted ? MuteResult::WasMuted : MuteResult::WasOn;
    }

    void remove_leftovers() override {
        auto c = PulseConnection::connect(kPulseClientName);
        if (c) close_unrecorded_taps(**c, "");
    }

private:
    std::mutex meter_mutex_;
    PulsePeakMeter meter_;
};

}  // namespace

AudioSystem& pulse_audio_system() {
    static PulseAudioSystem system;
    return system;
}

}  // namespace quillmarsh::platform::audio_endpoints
