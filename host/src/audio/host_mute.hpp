#pragma once

// The host mute: the captured output is muted while the viewer asks for it, and every output the
// host muted gets its sound back afterwards, also after an unplugging or an unclean end (the
// outputs are kept in muted-outputs.json). One process-wide state behind one lock.

#include <cstdint>
#include <optional>
#include <string>

#include "audio/host_mute_wanted.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::host::audio {

using OutputMuteAction = platform::audio_endpoints::MuteAction;
using OutputMuteResult = platform::audio_endpoints::MuteResult;

inline constexpr std::uint64_t kForgetAwayAfterSeconds = 2'592'000;  // 30 days

OutputMuteResult set_output_mute(const std::string& id, OutputMuteAction action);

// Once per metering pass of an audio watcher; `now` is whole Unix seconds.
void apply_host_mute(const std::optional<std::string>& captured, std::uint64_t now);
void register_audio_watcher();
// The last watcher to end gives every output back.
void unregister_audio_watcher(std::uint64_t now);
// At shutdown: no output is muted any more and every one is given back.
void close_muted_outputs(std::uint64_t now);
// The muted-outputs thread's pass: gives outputs back while no watcher runs.
void give_back_between_sessions(std::uint64_t now);

namespace testing {
// Drops the state, so the next use loads muted-outputs.json again.
void forget_muted_outputs_state();
}  // namespace testing

}  // namespace quillmarsh::host::audio
