#include "encode/media_foundation_encoder.hpp"

namespace quillmarsh::host::encode {

Result<VideoEncoderPtr> activate_mft_encoder(EncoderConfig, const std::optional<capture::d3d11::DevicePair>&,
                                             config::EncoderPreference) {
    return fail("no hardware H.264 encoder MFT on this machine");
}

}  // namespace quillmarsh::host::encode
