#pragma once

// The "audio output" thread's work: opens the default output device, follows changes of the
// default, reopens after a loss, and tells the user what the sound is doing.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/device_events.hpp"
#include "audio/playback_queue.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/platform/audio_output.hpp"

namespace quillmarsh::viewer::audio {

// A user text for the interface; none clears it.
using AudioStatus = std::function<void(std::optional<std::string>)>;

inline constexpr std::string_view kNoDeviceText = "No audio output device is available. Connect speakers or headphones.";
inline constexpr std::string_view kOpenFailedText = "The audio output device could not start. Trying again automatically.";
inline constexpr std::string_view kStoppedText = "The audio output device stopped. Reconnecting automatically.";

inline constexpr std::chrono::milliseconds kDevicePollInterval{500};

class AudioSupervisor {
public:
    AudioSupervisor(platform::audio_output::AudioOutputLibrary& library, std::shared_ptr<SharedPlaybackQueue> queue,
                    std::shared_ptr<DeviceEvents> events, AudioStatus status, Instant now)
        : library_(library), queue_(std::move(queue)), events_(std::move(events)), status_(std::move(status)), next_poll_(now) {}

    // Checks the default device when a check is due.
    void poll(Instant now);
    void handle(const StreamErrorEvent& event, Instant now);
    Instant next_poll() const { return next_poll_; }

private:
    void check_default_device(Instant now);
    Result<void> open(platform::audio_output::OutputDevice& device, std::optional<std::string> name, Instant now);

    platform::audio_output::AudioOutputLibrary& library_;
    std::shared_ptr<SharedPlaybackQueue> queue_;
    std::shared_ptr<DeviceEvents> events_;
    AudioStatus status_;
    std::unique_ptr<platform::audio_output::OutputStream> stream_;
    std::optional<std::string> name_;
    bool have_device_ = false;
    std::optional<Instant> retry_at_;
    std::uint64_t generations_ = 0;
    std::uint64_t current_generation_ = 0;
    bool failed_before_ = false;
    Instant next_poll_;
};

// The thread's body: runs until StopSupervisor.
void audio_device_supervisor(platform::audio_output::AudioOutputLibrary& library, std::shared_ptr<SharedPlaybackQueue> queue,
                             std::shared_ptr<DeviceEvents> events, AudioStatus status);

}  // namespace quillmarsh::viewer::audio
