#pragma once

// A simulated audio system for tests: outputs with a format, presence, mute switch and peak; the
// test feeds samples into open loopback streams and raises their errors.

#include <mutex>

#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {

struct SimulatedOutput {
    std::string id;
    std::string label;
    MixFormat format{2, 48000, SampleFormat::F32, "f32"};
    bool present = true;
    bool muted = false;
    float peak = 0.0F;
};

class SimulatedAudio final : public AudioSystem {
public:
    explicit SimulatedAudio(std::vector<SimulatedOutput> outputs, std::optional<std::string> default_id = std::nullopt);

    std::vector<Endpoint> endpoints() override;
    std::optional<std::string> default_endpoint() override;
    Result<MixFormat> mix_format(const std::string& id) override;
    Result<std::unique_ptr<LoopbackStream>> open_loopback(const std::string& id, const MixFormat& format, DataCallback data,
                                                          ErrorCallback error) override;
    std::vector<std::pair<std::string, float>> peaks() override;
    MuteResult set_mute(const std::string& id, MuteAction action) override;

    // What the test drives.
    void set_present(const std::string& id, bool present);
    void set_muted(const std::string& id, bool muted);
    void set_default(std::optional<std::string> id);
    std::optional<bool> muted(const std::string& id) const;
    // Delivers bytes (or an error) to every open stream on the output; false when none is open.
    bool feed(const std::string& id, std::span<const std::uint8_t> bytes);
    bool raise(const std::string& id, const StreamError& error);
    std::size_t open_streams(const std::string& id) const;

private:
    struct Stream;
    class Handle;
    SimulatedOutput* find_locked(const std::string& id);

    mutable std::mutex mutex_;
    std::vector<SimulatedOutput> outputs_;
    std::optional<std::string> default_id_;
    std::vector<std::shared_ptr<Stream>> streams_;
};

}  // namespace quillmarsh::platform::audio_endpoints
