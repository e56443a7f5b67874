#pragma once

// The host's sound: each Opus packet to the sink with the count of packets missing before it.

#include <cstdint>
#include <memory>
#include <optional>

#include "ports/session.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::session {

struct AudioGaps {
    bool seen = false;
    std::uint16_t last = 0;

    // How many packets are missing before `seq` (0 past 50); nothing for a late or repeated packet.
    std::optional<std::uint16_t> accept(std::uint16_t seq);
};

runtime::awaitable<void> audio_track_task(std::shared_ptr<rtc::peer_connection::RemoteTrack> track,
                                          std::shared_ptr<ports::SessionSink> sink);

}  // namespace quillmarsh::viewer::session
