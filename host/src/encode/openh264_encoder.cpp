#include "encode/openh264_encoder.hpp"

#include <chrono>

#include "encode/backend_names.hpp"
#include "encode/bgrx_to_yuv.hpp"
#include "encode/encode_log.hpp"
#include "encode/software_size.hpp"

namespace quillmarsh::host::encode {

namespace {

std::vector<std::uint8_t> i420_buffer(std::uint32_t width, std::uint32_t height) {
    return std::vector<std::uint8_t>(std::size_t(width) * height * 3 / 2, 0);
}

Result<std::unique_ptr<OpenH264Library>> make_library(std::uint32_t fps, std::uint32_t bitrate_kbps) {
    auto library = OpenH264Library::make(fps, bitrate_kbps);
    if (!library) return fail(std::move(library.error()).context("openh264"));
    return library;
}

}  // namespace

Result<VideoEncoderPtr> create_openh264_encoder(EncoderConfig config) {
    if (software_fitting_size(config.width, config.height) != FittingSize{config.width, config.height}) {
        return fail(software_capture_required());
    }
    auto library = make_library(config.fps, config.bitrate_kbps);
    if (!library) return fail(std::move(library.error()));
    VideoEncoderPtr encoder(new OpenH264Encoder(config, std::move(*library)));
    log::info(kLog, "using {}", kOpenH264Name);
    return encoder;
}

OpenH264Encoder::OpenH264Encoder(EncoderConfig config, std::unique_ptr<OpenH264Library> library)
    : picture_(i420_buffer(config.width, config.height)),
      library_(std::move(library)),
      start_(runtime::now()),
      config_(config) {}

std::string_view OpenH264Encoder::name() const { return kOpenH264Name; }

Result<void> OpenH264Encoder::adopt_size(std::uint32_t width, std::uint32_t height) {
    if (width == config_.width && height == config_.height) return {};
    if (width % 2 != 0 || height % 2 != 0) return fail("encoder needs even dimensions");
    auto library = make_library(config_.fps, config_.bitrate_kbps);
    if (!library) return fail(std::move(library.error()));
    library_ = std::move(*library);
    config_.width = width;
    config_.height = height;
    picture_ = i420_buffer(width, height);
    return {};
}

Result<std::optional<EncoderOutput>> OpenH264Encoder::encode_bgrx(std::span<const std::uint8_t> bgrx,
                                                                  runtime::Instant captured_at, bool force_keyframe) {
    bgrx_to_i420(bgrx, config_.width, config_.height, picture_);
    if (force_keyframe) library_->force_intra();
    const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(runtime::now() - start_);
    if (auto ready = library_->ensure_initialised(config_.width, config_.height); !ready) {
        return fail(std::move(ready.error()).context("openh264 encode"));
    }
    auto frame = library_->encode(picture_, since_start.count());
    if (!frame) return fail(std::move(frame.error()).context("openh264 encode"));
    if (frame->data.empty()) return std::nullopt;
    return EncoderOutput{.data = std::move(frame->data), .captured_at = captured_at, .keyframe = frame->intra};
}

Result<void> OpenH264Encoder::set_bitrate(std::uint32_t bitrate_kbps) {
    if (bitrate_kbps == config_.bitrate_kbps) return {};
    // The rate changes only once a library encoder runs at it, so a refused rate can be asked for again.
    auto library = make_library(config_.fps, bitrate_kbps);
    if (!library) return fail(std::move(library.error()));
    library_ = std::move(*library);
    config_.bitrate_kbps = bitrate_kbps;
    return {};
}

}  // namespace quillmarsh::host::encode
