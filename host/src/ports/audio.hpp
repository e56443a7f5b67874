#pragma once

// What the agent uses of the audio subsystem: the computer's own outputs that the host mutes.

#include <atomic>
#include <cstdint>

#include "audio/host_mute_wanted.hpp"

namespace quillmarsh::host::ports {

// The viewer's host-mute wish: the one flag the audio watchers read.
inline std::atomic<bool>& host_mute_requested() { return audio::host_mute_wanted(); }

class OutputMute {
public:
    virtual ~OutputMute() = default;
    // Starts the thread that follows the outputs; reports its own failure and returns normally.
    virtual void start_watcher() = 0;
    // Gives every output the host muted its sound back; takes the wall clock in Unix milliseconds.
    virtual void restore_muted_outputs(std::uint64_t unix_ms) = 0;
};

}  // namespace quillmarsh::host::ports
