#pragma once

// A tap in front of a sink while it is muted and we capture it or the host mutes it: a remap sink of
// ours on that sink, onto which the sink's streams and our loopback captures are moved. The sink's mute
// then silences what its monitor (the speakers) plays and not what the tap's monitor records, as the
// system's loopback takes the mix before the endpoint's mute; whoever muted the sink, the user or the
// host. Taps are marked, so listings leave them out; giving the sink its sound back or the end of its
// last capture removes them, and a host that starts removes those a killed one left.

#include <optional>
#include <string>

#include "pulse_sinks.hpp"

namespace quillmarsh::platform::audio_endpoints {

inline constexpr const char* kTapOfProperty = "quillmarsh.tap_of";
// On our loopback record streams: the sink whose sound they capture.
inline constexpr const char* kLoopbackOfProperty = "quillmarsh.loopback_of";

// The name of the tap in front of `sink`.
std::string tap_name(const std::string& sink);
// The monitor of the tap in front of `sink`; none without one.
std::optional<std::string> tap_monitor(PulseConnection& connection, const std::string& sink);
// The arguments of the module that puts the tap in front of `sink`.
std::string tap_module_arguments(const std::string& sink);
// Puts a tap in front of `sink` unless one is there; false when none could be made.
bool open_tap(PulseConnection& connection, const PulseSink& sink);
// Moves what plays on and records from each tap of `sink` back onto the sink and removes the taps.
void close_taps(PulseConnection& connection, const PulseSink& sink);
// Closes the taps that no loopback capture of ours records from: those of `sink`, or of every sink
// when it is empty.
void close_unrecorded_taps(PulseConnection& connection, const std::string& sink);

}  // namespace quillmarsh::platform::audio_endpoints
