#include "quillmarsh/test_support/h264_dump.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quillmarsh::test_support {
namespace {

void copy_plane(const AVFrame& frame, std::vector<std::uint8_t>& plane, int index, int width, int height) {
    plane.resize(std::size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        std::memcpy(plane.data() + std::size_t(row) * width, frame.data[index] + std::size_t(row) * frame.linesize[index], width);
    }
}

void receive_pictures(AVCodecContext* context, AVFrame* frame, DecodedDump& out) {
    while (avcodec_receive_frame(context, frame) == 0) {
        if (frame->format != AV_PIX_FMT_YUV420P || frame->decode_error_flags != 0) ++out.errors;
        DumpPicture picture{frame->width, frame->height, {}, {}, {}};
        copy_plane(*frame, picture.y, 0, frame->width, frame->height);
        copy_plane(*frame, picture.u, 1, frame->width / 2, frame->height / 2);
        copy_plane(*frame, picture.v, 2, frame->width / 2, frame->height / 2);
        out.pictures.push_back(std::move(picture));
        av_frame_unref(frame);
    }
}

}  // namespace

int DumpPicture::green(int x, int row) const {
    const std::size_t c = std::size_t(row / 2) * (width / 2) + x / 2;
    return static_cast<int>(1.164 * (luma(x, row) - 16) - 0.392 * (u[c] - 128) - 0.813 * (v[c] - 128) + 0.5);
}

DecodedDump decode_h264_dump(const std::string& bytes) {
    DecodedDump out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context, codec, nullptr) != 0) ++out.errors;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    // A final empty call flushes the parser's last access unit.
    for (bool flushing = false; !flushing;) {
        flushing = left == 0;
        std::uint8_t* unit = nullptr;
        int unit_size = 0;
        const int used = av_parser_parse2(parser, context, &unit, &unit_size, data, static_cast<int>(left), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        data += used;
        left -= static_cast<std::size_t>(used);
        if (unit_size > 0) {
            packet->data = unit;
            packet->size = unit_size;
            if (avcodec_send_packet(context, packet) != 0) ++out.errors;
            receive_pictures(context, frame, out);
        }
    }
    avcodec_send_packet(context, nullptr);
    receive_pictures(context, frame, out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return out;
}

std::uint32_t bar_code_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() & 0xFFFFFF);
}

std::optional<std::uint32_t> bar_code(const DumpPicture& p) {
    const int cell = std::max(4, p.width * 24 / 1920);
    if (p.width / cell < 26 || p.height < cell) return std::nullopt;
    const auto white = [&](int i) { return p.luma(i * cell + cell / 2, cell / 2) > 128; };
    if (!white(0) || white(1)) return std::nullopt;
    std::uint32_t ms = 0;
    for (int i = 2; i < 26; ++i) ms = ms << 1 | (white(i) ? 1u : 0u);
    return ms;
}

}  // namespace quillmarsh::test_support
