#pragma once

// The default sound output: its name, the configurations it takes, and a 32-bit float output
// stream whose data callback runs on the audio library's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::audio_output {

enum class StreamErrorKind {
    Underrun,          // or overrun
    RealtimeRefused,   // real-time scheduling was refused
    Rerouted,          // the system moved the stream to another device
    Other,             // the stream or the connection failed
};

struct StreamError {
    StreamErrorKind kind = StreamErrorKind::Other;
    std::string text;
};

struct OutputConfig {
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
};

// One range of configurations the device takes.
struct SupportedOutput {
    bool float32 = true;
    std::uint16_t channels = 2;
    std::uint32_t min_rate = 0, max_rate = 0;
};

// Fills the buffer (interleaved, channels values a frame).
using DataCallback = std::function<void(std::span<float> buffer)>;
using ErrorCallback = std::function<void(const StreamError& error)>;

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual Result<void> start() = 0;
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // None when it cannot be read.
    virtual std::optional<std::string> name() = 0;
    virtual std::vector<SupportedOutput> supported_outputs() = 0;
    virtual Result<OutputConfig> default_output() = 0;
    // A fixed buffer of `buffer_frames` frames, or the device's default size without one.
    virtual Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config,
                                                               std::optional<std::uint32_t> buffer_frames,
                                                               DataCallback data, ErrorCallback error) = 0;
};

class AudioOutputLibrary {
public:
    virtual ~AudioOutputLibrary() = default;
    // Nullptr when there is no default output device.
    virtual std::unique_ptr<OutputDevice> default_device() = 0;
};

// The server's default sink (PULSE_SERVER, never spawned); connects on first use and again after a loss.
// The server lists the connection as `client_name`.
std::unique_ptr<AudioOutputLibrary> pulse_audio_output(std::string client_name);

}  // namespace quillmarsh::platform::audio_output
