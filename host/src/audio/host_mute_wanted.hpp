#pragma once

#include <atomic>

namespace quillmarsh::host::audio {

// The viewer's wish that the computer's own sound be off; every session start clears it. Read by
// the audio watchers without a lock.
inline std::atomic<bool>& host_mute_wanted() {
    static std::atomic<bool> wanted{false};
    return wanted;
}

}  // namespace quillmarsh::host::audio
