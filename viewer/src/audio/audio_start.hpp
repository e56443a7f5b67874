#pragma once

// Creating the process's one sound player. A failed creation tells the user and leaves the cell
// empty, so the next connection start tries again.

#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "audio/audio_player.hpp"
#include "audio/audio_supervisor.hpp"

namespace quillmarsh::viewer::audio {

using OpenOutputLibrary = std::function<std::unique_ptr<platform::audio_output::AudioOutputLibrary>()>;

inline constexpr std::string_view kSoundFailedText = "Sound could not start. Reconnect to try again.";

// The decoder, the queue, the channel and the "audio output" thread.
Result<std::shared_ptr<AudioPlayer>> start_audio_output_thread(OpenOutputLibrary open_library, AudioStatus status);

using StartPlayer = std::function<Result<std::shared_ptr<AudioPlayer>>()>;

class AudioPlayerCell {
public:
    // The helper thread's body, run at window start and again at a connection start while no player exists.
    void audio_start_thread(const StartPlayer& start, const AudioStatus& status);
    // Runs audio_start_thread with start_audio_output_thread on a helper thread unless a player
    // exists or a start is under way.
    void start_in_background(OpenOutputLibrary open_library, AudioStatus status);
    std::shared_ptr<AudioPlayer> player() const;
    // Packets before a player exists are ignored.
    void on_packet(std::span<const std::uint8_t> packet, std::uint16_t lost);
    // The window's end: the player goes (its supervisor with it); one still starting is dropped when ready.
    void stop();

private:
    mutable std::mutex lock_;
    std::shared_ptr<AudioPlayer> player_;
    bool starting_ = false;
    std::uint64_t stops_ = 0;  // a start begun before the last stop keeps nothing
};

AudioPlayerCell& audio_player_cell();

}  // namespace quillmarsh::viewer::audio
