#include "session/loss_protection.hpp"

#include "flexfec/flexfec_sender.hpp"
#include "path_feedback/path_feedback.hpp"

namespace quillmarsh::host::session {

namespace {

namespace pc = rtc::peer_connection;

Result<void> add_loss_protection_layers(pc::MediaEngine& engine, pc::InterceptorRegistry& registry,
                                        std::shared_ptr<path_feedback::LossProtectionCells> cells, std::uint32_t video_ssrc,
                                        std::uint32_t maximum_kbps) {
    registry.add([cells, video_ssrc] { return std::make_unique<flexfec::FlexFecSender>(video_ssrc, cells); });
    pc::configure_nack(engine, registry);
    pc::configure_rtcp_reports(registry);
    if (auto ok = pc::configure_twcc(engine, registry, std::chrono::milliseconds(100), pc::TwccLayers::ReceiverOnly); !ok) {
        return ok;
    }
    registry.add([cells, video_ssrc, maximum_kbps] {
        return std::make_unique<path_feedback::PathFeedback>(video_ssrc, maximum_kbps, cells);
    });
    return {};
}

}  // namespace

Result<void> host_loss_protection(MediaSetup& setup, const LossProtectionInputs& inputs) {
    if (!inputs.controls) return fail("loss protection needs the session's stream controls");
    return add_loss_protection_layers(setup.media, setup.interceptors, inputs.controls->path, inputs.video_ssrc,
                                      inputs.max_bitrate_kbps);
}

}  // namespace quillmarsh::host::session
