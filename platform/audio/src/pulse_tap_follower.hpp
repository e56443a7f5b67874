#pragma once

// Keeps a loopback hearing its sink through the sink's tap (pulse_tap.hpp): streams that start on the
// sink while it has a tap are moved onto the tap, as those playing when it was made were, and a sink
// muted while the loopback records its own monitor (the user muted the speakers during the capture)
// gets a tap, onto which its streams and the loopback move. Lives on the loopback's connection; made
// and dropped with that connection's main loop locked.

#include <cstdint>
#include <string>
#include <vector>

#include "pulse_sinks.hpp"

namespace quillmarsh::platform::audio_endpoints {

class TapFollower {
public:
    TapFollower(PulseConnection& connection, const PulseSink& sink, pa_stream* loopback);
    ~TapFollower();
    TapFollower(const TapFollower&) = delete;
    TapFollower& operator=(const TapFollower&) = delete;

private:
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* user);
    static void on_input(pa_context* context, const pa_sink_input_info* info, int eol, void* user);
    static void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* user);
    static void on_tap(pa_context* context, const pa_sink_info* info, int eol, void* user);
    static void on_tap_made(pa_context* context, std::uint32_t module, void* user);
    void track(pa_operation* op);
    void move_onto_tap(pa_context* context);

    PulseConnection& connection_;
    pa_stream* loopback_;
    std::uint32_t sink_;
    std::uint32_t monitor_;
    std::string sink_name_;
    std::string tap_;
    bool making_tap_ = false;             // one tap at a time, though the sink changes again meanwhile
    std::vector<pa_operation*> lookups_;  // cancelled when dropped, so no answer finds this gone
};

}  // namespace quillmarsh::platform::audio_endpoints
