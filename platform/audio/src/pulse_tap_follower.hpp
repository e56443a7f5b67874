#pragma once

// Streams that start on a sink while it has a tap (pulse_tap.hpp) are moved onto the tap, as those
// playing when it was made were, or the loopback would not hear them. Lives on the loopback's
// connection; made and dropped with that connection's main loop locked.

#include <cstdint>
#include <string>
#include <vector>

#include "pulse_sinks.hpp"

namespace quillmarsh::platform::audio_endpoints {

class TapFollower {
public:
    TapFollower(PulseConnection& connection, const PulseSink& sink);
    ~TapFollower();
    TapFollower(const TapFollower&) = delete;
    TapFollower& operator=(const TapFollower&) = delete;

private:
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* user);
    static void on_input(pa_context* context, const pa_sink_input_info* info, int eol, void* user);

    PulseConnection& connection_;
    std::uint32_t sink_;
    std::string tap_;
    std::vector<pa_operation*> lookups_;  // cancelled when dropped, so no answer finds this gone
};

}  // namespace quillmarsh::platform::audio_endpoints
