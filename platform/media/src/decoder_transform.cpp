#include "quillmarsh/platform/decoder_transform.hpp"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv/convert.h>

namespace quillmarsh::platform::decoder_transform {
namespace {

// Like the system decoders: surfaces padded to whole 16-row macroblocks, rows to 64 bytes.
std::uint32_t coded_rows(std::uint32_t height) { return (height + 15) & ~15u; }
std::uint32_t padded_stride(std::uint32_t width) { return (width + 63) & ~63u; }

class AvDecoder final : public Transform {
public:
    explicit AvDecoder(const AVCodec* codec) : context_(avcodec_alloc_context3(codec)), frame_(av_frame_alloc()) {
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context_->thread_count = 1;
        opened_ = avcodec_open2(context_, codec, nullptr) == 0;
    }
    ~AvDecoder() override {
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    bool d3d11_aware() const override { return true; }
    Result<void> set_d3d_manager(d3d11::DevicePtr device) override {
        device_ = std::move(device);
        return {};
    }
    Result<void> process_message(Message message) override {
        if (message == Message::CommandFlush) {
            avcodec_flush_buffers(context_);
            held_ = false;
        }
        return {};
    }
    Result<void> set_input_type(const MediaType& type) override {
        if (!opened_) return fail("the decoder did not open");
        if (type.subtype != Subtype::H264 && type.subtype != Subtype::Hevc) return fail("unsupported input type");
        return {};
    }
    std::optional<MediaType> output_available_type(std::uint32_t index) override {
        if (index > 1) return std::nullopt;
        MediaType type = output_type();
        type.subtype = index == 0 ? Subtype::I420 : Subtype::Nv12;
        return type;
    }
    Result<void> set_output_type(const MediaType& type) override {
        if (type.subtype != Subtype::Nv12) return fail("only NV12 output is supported");
        width_ = current_width_;
        height_ = current_height_;
        return {};
    }
    OutputStreamInfo output_stream_info() override { return {true, true, 0, 0}; }

    Result<Status> process_input(Sample sample) override {
        AVPacket* packet = av_packet_alloc();
        packet->data = sample.buffer.data();
        packet->size = static_cast<int>(sample.buffer.size());
        packet->pts = sample.time.value_or(AV_NOPTS_VALUE);
        const int sent = avcodec_send_packet(context_, packet);
        av_packet_free(&packet);
        if (sent == AVERROR(EAGAIN)) return Status::NotAccepting;
        if (sent < 0 && sent != AVERROR_INVALIDDATA) return fail("the decoder refused the input");
        return Status::Ok;
    }

    Result<Status> process_output(Sample& sample) override {
        if (!held_) {
            const int got = avcodec_receive_frame(context_, frame_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return Status::NeedMoreInput;
            if (got < 0) return fail("the decoder failed");
            held_ = true;
        }
        current_width_ = static_cast<std::uint32_t>(frame_->width);
        current_height_ = static_cast<std::uint32_t>(frame_->height);
        matrix_ = frame_->colorspace == AVCOL_SPC_BT709 ? kMatrixBt709 : frame_->colorspace == AVCOL_SPC_UNSPECIFIED ? 0 : kMatrixBt601;
        full_ = frame_->color_range == AVCOL_RANGE_JPEG;
        if (current_width_ != width_ || current_height_ != height_) return Status::StreamChange;
        held_ = false;
        if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(frame_);
            return fail("the decoder gave a picture that is not 4:2:0");
        }
        std::uint32_t stride = padded_stride(width_);
        const std::uint32_t rows = coded_rows(height_);
        std::uint8_t* y = nullptr;
        if (device_) {
            d3d11::TextureDesc desc{.width = width_, .height = rows, .format = d3d11::Format::NV12};
            auto texture = device_->create_texture(desc);
            if (!texture) {
                av_frame_unref(frame_);
                return fail(std::move(texture.error()));
            }
            sample.texture = std::move(*texture);
            stride = sample.texture->row_pitch();
            y = sample.texture->pixels().data();
        } else {
            sample.buffer.assign(std::size_t{stride} * rows * 3 / 2, 0);
            y = sample.buffer.data();
        }
        std::uint8_t* uv = y + std::size_t{stride} * rows;
        libyuv::I420ToNV12(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1], frame_->data[2],
                           frame_->linesize[2], y, static_cast<int>(stride), uv, static_cast<int>(stride),
                           static_cast<int>(width_), static_cast<int>(height_));
        sample.time = frame_->pts == AV_NOPTS_VALUE ? std::nullopt : std::optional<std::int64_t>(frame_->pts);
        av_frame_unref(frame_);
        return Status::Ok;
    }

private:
    MediaType output_type() const {
        MediaType type;
        if (current_width_ == 0) return type;
        type.frame_size = std::uint64_t{current_width_} << 32 | coded_rows(current_height_);
        type.default_stride = padded_stride(current_width_);
        type.minimum_display_aperture = VideoArea{current_width_, current_height_};
        if (matrix_ != 0) type.yuv_matrix = matrix_;
        type.nominal_range = full_ ? kRangeFull : kRangeLimited;
        return type;
    }

    d3d11::DevicePtr device_;
    AVCodecContext* context_;
    AVFrame* frame_;
    bool opened_ = false;
    bool held_ = false;  // frame_ holds a picture not handed out yet
    std::uint32_t width_ = 0, height_ = 0;                  // of the output type set
    std::uint32_t current_width_ = 0, current_height_ = 0;  // of the stream
    std::uint32_t matrix_ = 0;
    bool full_ = false;
};

}  // namespace

std::unique_ptr<Transform> create_h264_decoder() {
    return std::make_unique<AvDecoder>(avcodec_find_decoder(AV_CODEC_ID_H264));
}

std::vector<std::function<std::unique_ptr<Transform>()>> enum_hevc_decoders() {
    if (avcodec_find_decoder(AV_CODEC_ID_HEVC) == nullptr) return {};
    return {[]() -> std::unique_ptr<Transform> { return std::make_unique<AvDecoder>(avcodec_find_decoder(AV_CODEC_ID_HEVC)); }};
}

}  // namespace quillmarsh::platform::decoder_transform
