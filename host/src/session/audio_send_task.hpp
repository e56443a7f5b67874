#pragma once

// The session's sound: captured blocks into 10 ms Opus packets on the audio track, their RTP
// timestamps kept in step with the capture clock across gaps, sent on a 10 ms grid.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_queue.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::session {

// The audio track's packetizer and how far its timestamp has run, behind one lock.
struct AudioTrackPacketizer {
    explicit AudioTrackPacketizer(rtc::rtp::Packetizer p) : packetizer(std::move(p)) {}
    std::mutex mutex;
    rtc::rtp::Packetizer packetizer;
    std::uint64_t samples_advanced = 0;
    std::optional<runtime::Instant> base;  // the capture instant of the first timestamp
};

// Whether a block goes on from the one before, or starts a new run that moves the timestamp.
class AudioContinuity {
public:
    // True when the block starts a new run: the first, a gap in positions, or captured more than
    // 100 ms after the previous block's end.
    bool resynchronises(const audio::AudioBlock& block);

private:
    bool seen_ = false;
    std::uint64_t next_frame_ = 0;
    runtime::Instant next_instant_{};
};

// How far to skip the timestamp forward for a run that starts at `resync`; 0 keeps it.
std::uint64_t audio_timestamp_skip(AudioTrackPacketizer& state, runtime::Instant resync);

struct AudioSendInputs {
    audio::AudioConsumer queue;
    std::shared_ptr<rtc::peer_connection::LocalTrack> track;
    std::shared_ptr<AudioTrackPacketizer> packetizer;
    std::shared_ptr<std::atomic<bool>> session_ending;
};

runtime::awaitable<void> audio_send_task(AudioSendInputs inputs);

}  // namespace quillmarsh::host::session
