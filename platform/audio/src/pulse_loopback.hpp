#pragma once

// A record stream on a sink's monitor, on its own main loop thread (the capture thread). A hole in
// the stream is delivered as the format's silence; overflow, moves and losses reach the error callback.
// While the sink has a tap, the stream records the tap's monitor and moves with it; a sink muted
// while it is recorded gets one (pulse_tap_follower.hpp), and the stream's end takes the tap away
// unless another capture records it.

#include <memory>

#include "pulse_sinks.hpp"

namespace quillmarsh::platform::audio_endpoints {

// Only the host captures and mutes outputs, so the endpoints side connects under its name.
inline constexpr const char* kPulseClientName = "quillmarsh-host";

// Records `source`: the sink's monitor, or that of the tap in front of it (pulse_tap.hpp).
Result<std::unique_ptr<LoopbackStream>> open_pulse_loopback(const PulseSink& sink, const std::string& source, DataCallback data,
                                                            ErrorCallback error);

// Streams with PA_STREAM_PEAK_DETECT, one per monitor, kept between calls.
class PulsePeakMeter {
public:
    // The peak of each sink since the last call; a sink met for the first time starts its meter.
    std::vector<std::pair<std::string, float>> take(const std::vector<PulseSink>& sinks);
    PulsePeakMeter();
    ~PulsePeakMeter();

private:
    struct Meter;
    void drop_all();
    std::unique_ptr<PulseConnection> connection_;
    std::vector<std::unique_ptr<Meter>> meters_;
};

}  // namespace quillmarsh::platform::audio_endpoints
