#pragma once

// The host's loss protection in the peer connection: the FlexFEC-03 repair codec, and the chain from
// FlexFecSender (innermost, so resends never pass it and repairs are neither kept nor counted in
// sender reports) through the stack's NACK, report and feedback-receiver layers to PathFeedback
// (outermost, the only layer that numbers packets).

#include <memory>

#include "path_feedback/loss_protection_cells.hpp"
#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "session/media_setup.hpp"

namespace quillmarsh::host::session {

inline constexpr std::uint8_t kFlexFecPayloadType = 53;

// The session's chain (the hook of `build_media_setup`), on the cells of the session's stream controls.
Result<void> host_loss_protection(MediaSetup& setup, const LossProtectionInputs& inputs);

}  // namespace quillmarsh::host::session
