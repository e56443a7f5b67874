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

// The chain alone, for a setup that registered the repair codec itself.
Result<void> add_loss_protection_layers(rtc::peer_connection::MediaEngine& engine,
                                        rtc::peer_connection::InterceptorRegistry& registry,
                                        std::shared_ptr<path_feedback::LossProtectionCells> cells, std::uint32_t video_ssrc,
                                        std::uint32_t maximum_kbps);

// Without QUILLMARSH_DISABLE_FLEXFEC in the environment (any value) the repair codec is offered.
Result<void> add_loss_protection(rtc::peer_connection::MediaEngine& engine, rtc::peer_connection::InterceptorRegistry& registry,
                                 std::shared_ptr<path_feedback::LossProtectionCells> cells, std::uint32_t video_ssrc,
                                 std::uint32_t maximum_kbps);

// The session's chain (the hook of `build_media_setup`), on the cells of the session's stream controls.
Result<void> host_loss_protection(MediaSetup& setup, const LossProtectionInputs& inputs);

}  // namespace quillmarsh::host::session
