#pragma once

// A private PulseAudio server for one test: its own HOME, runtime and state folders, a socket in
// a temporary folder (clients find it through PULSE_SERVER), two null sinks "qm_speakers"
// ("Speakers", float32le, 44.1 kHz, the default) and "qm_headphones" ("Headphones", s16le), and
// device restore, so a sink that returns keeps its mute.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quillmarsh::test_support {

class PulseDaemon {
public:
    // None when the server does not come up.
    static std::optional<PulseDaemon> start();

    PulseDaemon(PulseDaemon&& other) noexcept;
    PulseDaemon& operator=(PulseDaemon&&) = delete;
    PulseDaemon(const PulseDaemon&) = delete;
    ~PulseDaemon();

    // "unix:/tmp/.../native", for PULSE_SERVER.
    const std::string& server() const { return server_; }
    // Runs pactl against this server with `arguments`; true when it exits 0.
    bool pactl(const std::string& arguments) const;
    // Whether the sink's mute switch is on; none without such a sink.
    std::optional<bool> sink_muted(const std::string& sink) const;

private:
    // pactl with its standard output in `output`.
    bool run_pactl(const std::string& arguments, const std::filesystem::path& output) const;
    PulseDaemon(pid_t pid, std::filesystem::path dir, std::string server)
        : pid_(pid), dir_(std::move(dir)), server_(std::move(server)) {}
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string server_;
};

}  // namespace quillmarsh::test_support
