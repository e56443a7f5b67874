#include "synthetic_media.hpp"

#include <cmath>
#include <numbers>

#include <opus/opus.h>
#include <wels/codec_api.h>

namespace quillmarsh::tests::browser {

Result<std::unique_ptr<SyntheticVideo>> SyntheticVideo::create(int width, int height, int fps) {
    std::unique_ptr<SyntheticVideo> video(new SyntheticVideo(width, height, fps));
    if (WelsCreateSVCEncoder(&video->encoder_) != 0 || !video->encoder_) return fail("could not create the H.264 encoder");
    int quiet = WELS_LOG_ERROR;
    video->encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt params{};
    video->encoder_->GetDefaultParams(&params);
    params.iUsageType = CAMERA_VIDEO_REAL_TIME;
    params.iPicWidth = width;
    params.iPicHeight = height;
    params.iTargetBitrate = 3'000'000;
    params.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = static_cast<float>(fps);
    params.uiIntraPeriod = static_cast<unsigned>(fps);
    params.bEnableFrameSkip = false;
    params.iMultipleThreadIdc = 1;
    params.iSpatialLayerNum = 1;
    params.iTemporalLayerNum = 1;
    auto& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = static_cast<float>(fps);
    layer.iSpatialBitrate = params.iTargetBitrate;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (video->encoder_->InitializeExt(&params) != 0) return fail("could not set up the H.264 encoder");
    int format = videoFormatI420;
    video->encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    video->picture_.resize(static_cast<std::size_t>(width * height * 3 / 2));
    return video;
}

SyntheticVideo::~SyntheticVideo() {
    if (encoder_) {
        encoder_->Uninitialize();
        WelsDestroySVCEncoder(encoder_);
    }
}

// A diagonal gradient that drifts, with a bright square crossing it.
void SyntheticVideo::paint() {
    auto shift = static_cast<int>(frame_ * 4);
    std::uint8_t* luma = picture_.data();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) luma[y * width_ + x] = static_cast<std::uint8_t>((x + y + shift) & 0xff);
    }
    int side = height_ / 6, left = (shift * 3) % (width_ - side), top = (shift * 2) % (height_ - side);
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x) luma[y * width_ + x] = 235;
    }
    std::uint8_t* chroma = luma + width_ * height_;
    std::size_t chroma_size = static_cast<std::size_t>(width_ * height_ / 4);
    for (std::size_t i = 0; i < chroma_size; ++i) {
        chroma[i] = static_cast<std::uint8_t>(128 + (frame_ % 64));           // U
        chroma[chroma_size + i] = static_cast<std::uint8_t>(192 - (frame_ % 64));  // V
    }
}

Result<std::vector<std::uint8_t>> SyntheticVideo::next_frame() {
    paint();
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = width_;
    source.iPicHeight = height_;
    source.iStride[0] = width_;
    source.iStride[1] = source.iStride[2] = width_ / 2;
    source.pData[0] = picture_.data();
    source.pData[1] = picture_.data() + width_ * height_;
    source.pData[2] = source.pData[1] + width_ * height_ / 4;
    source.uiTimeStamp = static_cast<long long>(frame_ * 1000 / static_cast<std::uint64_t>(fps_));
    ++frame_;

    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&source, &info) != cmResultSuccess) return fail("could not encode a frame");
    std::vector<std::uint8_t> access_unit;
    for (int i = 0; i < info.iLayerNum; ++i) {
        const SLayerBSInfo& layer = info.sLayerInfo[i];
        std::size_t size = 0;
        for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        access_unit.insert(access_unit.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    return access_unit;
}

Result<std::unique_ptr<SyntheticAudio>> SyntheticAudio::create() {
    std::unique_ptr<SyntheticAudio> audio(new SyntheticAudio());
    int error = 0;
    audio->encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    if (error != OPUS_OK || !audio->encoder_) return fail(fmt::format("could not create the Opus encoder: {}", opus_strerror(error)));
    return audio;
}

SyntheticAudio::~SyntheticAudio() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

Result<std::vector<std::uint8_t>> SyntheticAudio::next_packet() {
    std::vector<opus_int16> pcm(kSamplesPerPacket * 2);
    for (std::uint32_t i = 0; i < kSamplesPerPacket; ++i, ++sample_) {
        double t = static_cast<double>(sample_) / 48000.0;
        auto value = static_cast<opus_int16>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
        pcm[2 * i] = pcm[2 * i + 1] = value;
    }
    std::vector<std::uint8_t> packet(1500);
    int size = opus_encode(encoder_, pcm.data(), static_cast<int>(kSamplesPerPacket), packet.data(),
                           static_cast<opus_int32>(packet.size()));
    if (size < 0) return fail(fmt::format("could not encode audio: {}", opus_strerror(size)));
    packet.resize(static_cast<std::size_t>(size));
    return packet;
}

}  // namespace quillmarsh::tests::browser
