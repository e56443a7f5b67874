#include "encode/openh264_encoder.hpp"

namespace quillmarsh::host::encode {

Result<std::optional<EncoderOutput>> OpenH264Encoder::encode_frame(const capture::CapturedPicture&, bool) {
    return fail("pictures arrive with the capture types");
}

}  // namespace quillmarsh::host::encode
