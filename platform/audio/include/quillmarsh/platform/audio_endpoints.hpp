#pragma once

// The computer's sound outputs: listing them, their mix format and peak level, their mute switch,
// and a loopback capture of what one of them plays. On this machine PulseAudio serves (a sink per
// output, its monitor for the loopback; while a captured sink is muted, by the user or the host, the
// monitor of a tap in front of it, so the mute silences the speakers and not the loopback); tests
// install a simulated audio system.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::audio_endpoints {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// "i16", "f32", ... as messages name them.
std::string_view format_name(SampleFormat format);
std::size_t sample_bytes(SampleFormat format);

// Fills `buffer` with the format's silence (0x80 for u8, the mid value for the other unsigned forms,
// 0x69 for DSD, zero otherwise).
void capture_silence(SampleFormat format, std::span<std::uint8_t> buffer);
// Left-justified 24-in-32 samples to sign-extended 24-bit values.
void shift_i24(std::span<std::int32_t> samples);

struct Endpoint {
    std::string id;
    std::string label;
};

struct MixFormat {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::optional<SampleFormat> format;  // none for a layout we have no name for
    std::string format_text;             // the name messages use for it
};

enum class StreamErrorKind {
    DeviceBusy,
    RouteChanged,
    DeviceNotAvailable,
    HostUnavailable,
    InvalidArgument,
    PermissionDenied,
    RealtimeDenied,
    ResourceLimit,
    StreamInvalidated,
    ConfigNotSupported,
    OperationNotSupported,
    Xrun,
    Backend,
    Other,
};

struct StreamError {
    StreamErrorKind kind = StreamErrorKind::Other;
    std::string description;
};

// One buffer of samples in the stream's format, on the stream's own thread.
using DataCallback = std::function<void(std::span<const std::uint8_t> bytes, SampleFormat format)>;
using ErrorCallback = std::function<void(const StreamError& error)>;

class LoopbackStream {
public:
    virtual ~LoopbackStream() = default;  // stops the capture and its thread
};

enum class MuteAction { Unmute, Mute, Read };
enum class MuteResult { WasOn, WasMuted, Unavailable };

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // Present outputs; empty when they cannot be listed.
    virtual std::vector<Endpoint> endpoints() = 0;
    virtual std::optional<std::string> default_endpoint() = 0;
    virtual Result<MixFormat> mix_format(const std::string& id) = 0;
    // "build" and "start" failures are told apart by the error's outer text.
    virtual Result<std::unique_ptr<LoopbackStream>> open_loopback(const std::string& id, const MixFormat& format,
                                                                  DataCallback data, ErrorCallback error) = 0;
    // Peak level 0..1 of each present output since the last call, in listing order.
    virtual std::vector<std::pair<std::string, float>> peaks() = 0;
    virtual MuteResult set_mute(const std::string& id, MuteAction action) = 0;
    // Takes away what captures of a host that was killed left behind, leaving every output's own
    // switches as they are; for a host that starts, before it captures.
    virtual void remove_leftovers() {}
};

// The process's audio system: the installed simulation, else PulseAudio.
AudioSystem& audio_system();

class SimulatedAudio;
// Installs (or with nullptr removes) the simulated audio system.
void simulate_audio(std::shared_ptr<SimulatedAudio> audio);

}  // namespace quillmarsh::platform::audio_endpoints
