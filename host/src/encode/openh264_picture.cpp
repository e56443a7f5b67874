#include "capture/picture_bytes.hpp"
#include "encode/openh264_encoder.hpp"

namespace quillmarsh::host::encode {

Result<std::optional<EncoderOutput>> OpenH264Encoder::encode_frame(const capture::CapturedPicture& picture,
                                                                   bool force_keyframe) {
    if (auto adopted = adopt_size(picture.width, picture.height); !adopted) return fail(std::move(adopted.error()));
    // A picture that cannot be read back is a failure the encoder thread counts, not a silent gap.
    auto pixels = capture::read_texture_to_cpu(picture);
    if (!pixels) return fail(std::move(pixels.error()).context("openh264 encode"));
    return encode_bgrx(**pixels, picture.captured_at, force_keyframe);
}

}  // namespace quillmarsh::host::encode
