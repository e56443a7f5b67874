#pragma once

// The delay-based controller: turns one transport-wide feedback packet into acknowledgements, delay
// samples and, from the smallest queuing delay of the last 100 ms, a new target rate.

#include <optional>

#include "path_feedback/path_state.hpp"
#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"

namespace quillmarsh::host::path_feedback {

// The path rate cap a target gives: all ones at or above the ceiling.
std::uint32_t published_rate(const PathState& state);

// Runs with the state's mutex held, on a started state. Returns the new path rate cap when it
// differs from the one before this feedback.
std::optional<std::uint32_t> handle_transport_feedback(PathState& state, const rtc::rtp::TransportLayerCc& feedback,
                                                       Instant now);

}  // namespace quillmarsh::host::path_feedback
