#include <atomic>
#include <mutex>

#include "pulse_audio_system.hpp"
#include "quillmarsh/platform/simulated_audio.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

std::mutex installed_mutex;
std::shared_ptr<SimulatedAudio> installed;

}  // namespace

AudioSystem& audio_system() {
    {
        std::lock_guard lock(installed_mutex);
        if (installed) return *installed;
    }
    return pulse_audio_system();
}

void simulate_audio(std::shared_ptr<SimulatedAudio> audio) {
    std::lock_guard lock(installed_mutex);
    installed = std::move(audio);
}

}  // namespace quillmarsh::platform::audio_endpoints
