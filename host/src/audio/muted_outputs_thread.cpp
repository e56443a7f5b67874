#include "audio/muted_outputs_thread.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "audio/host_mute.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::audio {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::audio::windows"};

[[noreturn]] void host_mute_watcher_thread() {
    platform::audio_endpoints::audio_system().remove_leftovers();
    for (;;) {
        give_back_between_sessions(unix_time_seconds());
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
}

class HostOutputMute final : public ports::OutputMute {
public:
    void start_watcher() override { start_host_mute_watcher(); }
    void restore_muted_outputs(std::uint64_t unix_ms) override { close_muted_outputs(unix_ms / 1000); }
};

}  // namespace

void start_host_mute_watcher() {
    try {
        runtime::spawn_named_thread("muted-outputs", [] { host_mute_watcher_thread(); }).detach();
    } catch (const std::system_error& error) {
        log::warn(kLog, "muted outputs are given back only at the end of a session: {}", error.code().message());
    }
}

std::shared_ptr<ports::OutputMute> output_mute() { return std::make_shared<HostOutputMute>(); }

}  // namespace quillmarsh::host::audio
