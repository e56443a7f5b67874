#include "win/decoder/video_decoder.hpp"

#include <algorithm>

#include "smoothness/smoothness_stats.hpp"
#include "win/decoder/software_nv12_picture.hpp"

namespace quillmarsh::viewer::decoder {

namespace dt = platform::decoder_transform;

Result<VideoDecoder> VideoDecoder::create(bool h265, platform::d3d11::DevicePtr device) {
    if (!h265) return create_with(dt::create_h264_decoder(), false, std::move(device));
    for (const auto& activate : dt::enum_hevc_decoders()) {
        if (auto transform = activate()) return create_with(std::move(transform), true, std::move(device));
    }
    return fail("no H.265 decoder installed (HEVC Video Extensions)");
}

Result<VideoDecoder> VideoDecoder::create_with(std::unique_ptr<dt::Transform> transform, bool h265,
                                               platform::d3d11::DevicePtr device) {
    if (!transform) return fail("H.264 decoder MFT");
    const bool gpu = device != nullptr;
    if (gpu) {
        if (!transform->d3d11_aware()) return fail("decoder has no D3D11 support");
        if (auto attached = transform->set_d3d_manager(std::move(device)); !attached) {
            return fail(std::move(attached.error()).context("attach decoder to D3D11"));
        }
    }
    dt::MediaType input;
    input.subtype = h265 ? dt::Subtype::Hevc : dt::Subtype::H264;
    if (h265) input.frame_size = std::uint64_t{1920} << 32 | 1080;
    if (auto set = transform->set_input_type(input); !set) return fail(std::move(set.error()).context("decoder input type"));
    VideoDecoder decoder(std::move(transform));
    decoder.gpu_output_ = gpu;
    if (auto output = decoder.set_decoder_output_nv12(); !output) return fail(std::move(output.error()));
    for (auto message : {dt::Message::NotifyBeginStreaming, dt::Message::NotifyStartOfStream}) {
        if (auto sent = decoder.transform_->process_message(message); !sent) return fail(std::move(sent.error()));
    }
    return decoder;
}

Result<void> VideoDecoder::set_decoder_output_nv12() {
    std::optional<dt::MediaType> type;
    for (std::uint32_t index = 0;; ++index) {
        type = transform_->output_available_type(index);
        if (!type) return fail("decoder offers no NV12 output");
        if (type->subtype == dt::Subtype::Nv12) break;
    }
    if (auto set = transform_->set_output_type(*type); !set) return fail(std::move(set.error()).context("decoder output type"));
    if (type->frame_size) {
        width_ = coded_width_ = static_cast<std::uint32_t>(*type->frame_size >> 32);
        height_ = coded_height_ = static_cast<std::uint32_t>(*type->frame_size);
        stride_ = type->default_stride.value_or(width_);
    }
    if (const auto& area = type->minimum_display_aperture; area && area->width > 0 && area->height > 0) {
        width_ = std::min(width_, area->width);
        height_ = std::min(height_, area->height);
    }
    const auto matrix = type->yuv_matrix;
    matrix_ = matrix == dt::kMatrixBt709 || (matrix != dt::kMatrixBt601 && height_ >= 720) ? 1 : 0;
    full_range_ = type->nominal_range == dt::kRangeFull ? 1 : 0;
    return {};
}

Result<DecodeOutput> VideoDecoder::decode(std::span<const std::uint8_t> annex_b, bool keyframe, std::uint32_t rtp_timestamp) {
    auto time = times_.next_input(rtp_timestamp);
    if (!time) return fail(std::move(time.error()));
    auto sample = [&] { return dt::Sample{{annex_b.begin(), annex_b.end()}, *time, keyframe}; };
    DecodeOutput out;
    auto status = transform_->process_input(sample());
    if (status && *status == dt::Status::NotAccepting) {
        if (auto drained = drain_output(out); !drained) return fail(std::move(drained.error()));
        status = transform_->process_input(sample());
        if (status && *status == dt::Status::NotAccepting) status = fail("the decoder is still not accepting input");
    }
    if (!status) return fail(std::move(status.error()).context("ProcessInput"));
    if (auto drained = drain_output(out); !drained) return fail(std::move(drained.error()));
    return out;
}

Result<void> VideoDecoder::drain_output(DecodeOutput& slot) {
    for (;;) {
        const dt::OutputStreamInfo info = transform_->output_stream_info();
        dt::Sample sample;
        if (!info.provides_samples && !info.can_provide_samples) {
            const std::uint64_t size = std::uint64_t{stride_} * coded_height_ * 3;
            if (size > UINT32_MAX) return fail("decoder buffer size overflow");
            sample.buffer.resize(std::max<std::uint64_t>(size / 2, info.size));
        }
        auto status = transform_->process_output(sample);
        if (!status) return fail(std::move(status.error()).context("ProcessOutput"));
        if (*status == dt::Status::StreamChange) {
            if (auto output = set_decoder_output_nv12(); !output) return output;
            continue;
        }
        if (*status == dt::Status::NeedMoreInput) return {};
        if (*status != dt::Status::Ok) return fail("ProcessOutput: unexpected status");
        if (auto taken = take_output(sample, slot); !taken) return taken;
    }
}

Result<void> VideoDecoder::take_output(dt::Sample& sample, DecodeOutput& slot) {
    if (sample.buffer.empty() && !sample.texture) return fail("decoder returned no sample");
    if (!sample.time) return fail("decoder output timestamp missing");
    auto rtp = times_.take_output(*sample.time);
    if (!rtp) return fail(std::move(rtp.error()));
    if (record_decoded_time) record_decoded_time(*rtp);
    DecodedPicture picture{.rtp_timestamp = *rtp, .width = width_, .height = height_, .matrix = matrix_, .full_range = full_range_};
    if (gpu_output_) {
        if (!sample.texture) return fail("GPU decoder returned CPU output");
        picture.texture = std::move(sample.texture);
    } else {
        auto nv12 = software_nv12_picture(sample.buffer, stride_, coded_height_, width_, height_);
        if (!nv12) return fail(std::move(nv12.error()));
        picture.nv12 = std::move(*nv12);
    }
    smoothness::smoothness_stats().record_decoded(*rtp);
    if (slot.picture) slot.released += 1;
    slot.picture = std::move(picture);
    return {};
}

void VideoDecoder::flush() {
    times_.clear();
    (void)transform_->process_message(dt::Message::CommandFlush);
}

}  // namespace quillmarsh::viewer::decoder
