#pragma once

// One connection to the PulseAudio server on a threaded main loop of its own. The server comes
// from PULSE_SERVER (else the user's default); a missing server is never spawned.

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::audio_endpoints {

class PulseConnection {
public:
    // `client_name` is how the server lists this program.
    static Result<std::unique_ptr<PulseConnection>> connect(const std::string& client_name);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    bool usable() const;

    // Runs `start` under the loop's lock and waits until `done` holds (the callbacks signal the
    // loop) or the connection fails; false on failure.
    bool run(const std::function<pa_operation*()>& start, const std::function<bool()>& done);

private:
    PulseConnection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace quillmarsh::platform::audio_endpoints
