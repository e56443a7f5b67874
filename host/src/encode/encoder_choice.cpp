#include "encode/encoder_choice.hpp"

#include <cstdlib>

#include "encode/encode_log.hpp"
#include "encode/fallback_encoder.hpp"
#include "encode/gpu_encoder.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "encode/openh264_encoder.hpp"

namespace quillmarsh::host::encode {

Error no_hardware_encoder_error() {
    return Error(
        "No working hardware encoder. Select Automatic or Software in Advanced settings, or update your graphics "
        "driver.");
}

Result<VideoEncoderPtr> create_video_encoder(EncoderConfig config, const capture::CaptureSource& capture,
                                             EncoderPreference preference, bool want_hevc) {
    if (preference == EncoderPreference::Software) return create_openh264_encoder(config);
    if (std::getenv("QUILLMARSH_SOFTWARE_ENCODER") != nullptr) {
        if (preference == EncoderPreference::Hardware) return fail(no_hardware_encoder_error());
        return create_openh264_encoder(config);
    }
    return choose_encoder(config, capture.gpu_device(), preference, want_hevc);
}

Result<VideoEncoderPtr> choose_encoder(EncoderConfig config, const std::optional<capture::d3d11::DevicePair>& gpu,
                                       EncoderPreference preference, bool want_hevc) {
    if (!gpu) return choose_windows_encoder(config, gpu, preference);
    if (want_hevc) {
        auto hevc = choose_gpu_backend(config, *gpu, true);
        if (hevc) {
            log::info(kLog, "using {}", (*hevc)->name());
            return std::make_unique<FallbackEncoder>(std::move(*hevc), choice_without_hevc(gpu, preference));
        }
        log::warn(kLog, "GPU H.265 encoder unavailable ({}); using H.264", hevc.error());
    }
    auto h264 = choose_gpu_backend(config, *gpu, false);
    if (h264) {
        log::info(kLog, "using {}", (*h264)->name());
        return std::make_unique<FallbackEncoder>(std::move(*h264), windows_encoder_step(gpu, preference));
    }
    log::warn(kLog, "native GPU encoder unavailable ({}); checking Windows encoders", h264.error());
    return choose_windows_encoder(config, gpu, preference);
}

Result<VideoEncoderPtr> choose_windows_encoder(EncoderConfig config,
                                               const std::optional<capture::d3d11::DevicePair>& gpu,
                                               EncoderPreference preference) {
    auto windows = activate_mft_encoder(config, gpu, preference);
    if (windows) {
        log::info(kLog, "using {}", (*windows)->name());
        if (preference == EncoderPreference::Hardware) return std::move(*windows);
        return std::make_unique<FallbackEncoder>(std::move(*windows), software_encoder());
    }
    log::warn(kLog, "Media Foundation encoder unavailable ({}); falling back to software", windows.error());
    if (preference == EncoderPreference::Hardware) return fail(no_hardware_encoder_error());
    return create_openh264_encoder(config);
}

}  // namespace quillmarsh::host::encode
