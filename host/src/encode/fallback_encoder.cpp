#include "encode/fallback_encoder.hpp"

#include "encode/encode_log.hpp"
#include "encode/encoder_choice.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "encode/openh264_encoder.hpp"

namespace quillmarsh::host::encode {

EncoderFactory choice_without_hevc(std::optional<capture::d3d11::DevicePair> gpu, EncoderPreference preference) {
    return [gpu = std::move(gpu), preference](EncoderConfig config) {
        return choose_encoder(config, gpu, preference, false);
    };
}

EncoderFactory windows_encoder_step(std::optional<capture::d3d11::DevicePair> gpu, EncoderPreference preference) {
    return [gpu = std::move(gpu), preference](EncoderConfig config) {
        return choose_windows_encoder(config, gpu, preference);
    };
}

EncoderFactory software_encoder() {
    return [](EncoderConfig config) { return create_openh264_encoder(config); };
}

FallbackEncoder::FallbackEncoder(VideoEncoderPtr current, EncoderFactory fallback)
    : current_(std::move(current)), fallback_(std::move(fallback)) {}

Result<void> FallbackEncoder::switch_encoder() {
    EncoderFactory factory = std::move(fallback_);
    fallback_ = nullptr;
    auto replacement = factory(current_->config());
    if (!replacement) return fail(std::move(replacement.error()));
    current_ = std::move(*replacement);
    return {};
}

Result<std::optional<EncoderOutput>> FallbackEncoder::encode_frame(const capture::CapturedPicture& picture,
                                                                   bool force_keyframe) {
    auto result = current_->encode_frame(picture, force_keyframe);
    if (result || !fallback_) return result;
    log::warn(kLog, "{} failed during encoding ({}); switching encoder", current_->name(), result.error());
    if (auto switched = switch_encoder(); !switched) return fail(std::move(switched.error()));
    return current_->encode_frame(picture, true);
}

Result<std::optional<EncoderOutput>> FallbackEncoder::drain() {
    auto result = current_->drain();
    if (result || !fallback_) return result;
    log::warn(kLog, "{} failed while draining ({}); switching encoder", current_->name(), result.error());
    if (auto switched = switch_encoder(); !switched) return fail(std::move(switched.error()));
    return result;
}

}  // namespace quillmarsh::host::encode
