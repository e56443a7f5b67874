#include "encode/support/av_decoder.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quillmarsh::host::testing {

struct AvDecoder::State {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

AvDecoder::AvDecoder(Codec codec) : state_(std::make_unique<State>()) {
    state_->codec = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    state_->context = avcodec_alloc_context3(state_->codec);
    state_->context->thread_count = 1;
    state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(state_->context, state_->codec, nullptr) != 0) ADD_FAILURE() << "cannot open the decoder";
    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
}

AvDecoder::~AvDecoder() {
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    avcodec_free_context(&state_->context);
}

std::vector<DecodedPicture> AvDecoder::decode(std::span<const std::uint8_t> access_unit) {
    std::vector<DecodedPicture> pictures;
    if (av_new_packet(state_->packet, static_cast<int>(access_unit.size())) != 0) {
        ADD_FAILURE() << "cannot allocate a packet";
        return pictures;
    }
    std::memcpy(state_->packet->data, access_unit.data(), access_unit.size());
    const int sent = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (sent != 0) {
        ADD_FAILURE() << "the decoder refused an access unit: " << sent;
        return pictures;
    }
    while (avcodec_receive_frame(state_->context, state_->frame) == 0) {
        const AVFrame* f = state_->frame;
        DecodedPicture picture{static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height), {}};
        picture.luma.resize(std::size_t(f->width) * f->height);
        for (int row = 0; row < f->height; ++row) {
            std::memcpy(picture.luma.data() + std::size_t(row) * f->width, f->data[0] + std::size_t(row) * f->linesize[0],
                        f->width);
        }
        pictures.push_back(std::move(picture));
        av_frame_unref(state_->frame);
    }
    return pictures;
}

std::vector<int> nal_types(std::span<const std::uint8_t> s, Codec codec) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            const std::uint8_t header = s[i + 3];
            types.push_back(codec == Codec::H264 ? (header & 0x1F) : ((header >> 1) & 0x3F));
            i += 2;
        }
    }
    return types;
}

bool is_idr(std::span<const std::uint8_t> s, Codec codec) {
    for (int type : nal_types(s, codec)) {
        if (codec == Codec::H264 ? type == 5 : (type == 19 || type == 20)) return true;
    }
    return false;
}

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace quillmarsh::host::testing
