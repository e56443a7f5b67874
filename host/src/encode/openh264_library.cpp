#include "encode/openh264_library.hpp"

#include <algorithm>
#include <climits>

#include <fmt/format.h>
#include <wels/codec_api.h>

#include "encode/processor_count.hpp"

namespace quillmarsh::host::encode {

namespace {

bool fits_encoder(std::uint32_t width, std::uint32_t height) {
    return (width <= 3840 && height <= 2160) || (width <= 2160 && height <= 3840);
}

}  // namespace

std::uint64_t openh264_target_bps(std::uint32_t bitrate_kbps) {
    return std::min<std::uint64_t>(std::uint64_t{bitrate_kbps} * 1000, 4294967295u);
}

int openh264_threads(unsigned processors) {
    if (processors == 0) return 4;
    return static_cast<int>(std::min(processors, 8u));
}

OpenH264Library::OpenH264Library(ISVCEncoder* encoder, std::uint32_t fps, std::uint32_t bitrate_kbps)
    : encoder_(encoder), fps_(fps), bitrate_kbps_(bitrate_kbps) {}

OpenH264Library::~OpenH264Library() {
    if (initialised_) encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

Result<std::unique_ptr<OpenH264Library>> OpenH264Library::make(std::uint32_t fps, std::uint32_t bitrate_kbps) {
    ISVCEncoder* encoder = nullptr;
    const int status = WelsCreateSVCEncoder(&encoder);
    if (status != 0 || encoder == nullptr) return fail(fmt::format("cannot create the encoder (status {})", status));
    return std::unique_ptr<OpenH264Library>(new OpenH264Library(encoder, fps, bitrate_kbps));
}

Result<void> OpenH264Library::ensure_initialised(std::uint32_t width, std::uint32_t height) {
    if (initialised_ && *initialised_ == std::pair{width, height}) return {};
    if (!fits_encoder(width, height)) return fail("Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
    const std::uint64_t bps = openh264_target_bps(bitrate_kbps_);
    if (bps > INT_MAX) return fail(fmt::format("target bit rate {} is beyond the library's range", bps));

    SEncParamExt p{};
    encoder_->GetDefaultParams(&p);
    p.iUsageType = SCREEN_CONTENT_REAL_TIME;
    p.iPicWidth = static_cast<int>(width);
    p.iPicHeight = static_cast<int>(height);
    p.iRCMode = RC_BITRATE_MODE;
    p.iTargetBitrate = static_cast<int>(bps);
    p.fMaxFrameRate = static_cast<float>(fps_);
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = p.iPicWidth;
    layer.iVideoHeight = p.iPicHeight;
    layer.fFrameRate = p.fMaxFrameRate;
    layer.iSpatialBitrate = p.iTargetBitrate;
    layer.iMaxSpatialBitrate = p.iTargetBitrate;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = 1;
    p.uiIntraPeriod = 4 * std::max(fps_, 1u);
    p.bEnableFrameSkip = true;
    p.bEnableSceneChangeDetect = true;
    p.bEnableDenoise = false;
    p.bEnableAdaptiveQuant = false;
    p.bEnableBackgroundDetection = false;
    p.bEnableLongTermReference = false;
    p.iComplexityMode = LOW_COMPLEXITY;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.iMultipleThreadIdc = static_cast<unsigned short>(openh264_threads(processor_count()));
    p.iMinQp = 0;
    p.iMaxQp = 51;
    p.iLoopFilterDisableIdc = 0;
    p.iLtrMarkPeriod = 30;

    const int status = encoder_->InitializeExt(&p);
    if (status != 0) return fail(fmt::format("InitializeExt failed with {}", status));
    initialised_ = std::pair{width, height};
    int trace = WELS_LOG_QUIET;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return {};
}

void OpenH264Library::force_intra() { encoder_->ForceIntraFrame(true); }

Result<LibraryFrame> OpenH264Library::encode(std::span<std::uint8_t> i420, std::int64_t timestamp_ms) {
    const auto [width, height] = *initialised_;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iStride[0] = w;
    picture.iStride[1] = w / 2;
    picture.iStride[2] = w / 2;
    picture.pData[0] = i420.data();
    picture.pData[1] = i420.data() + std::size_t(width) * height;
    picture.pData[2] = picture.pData[1] + std::size_t(width) * height / 4;
    picture.iPicWidth = w;
    picture.iPicHeight = h;
    picture.uiTimeStamp = timestamp_ms;

    SFrameBSInfo info{};
    const int status = encoder_->EncodeFrame(&picture, &info);
    if (status != 0) return fail(fmt::format("EncodeFrame failed with {}", status));

    LibraryFrame frame;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return frame;
    frame.data.reserve(65536);
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        std::size_t size = 0;
        for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        frame.data.insert(frame.data.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    frame.intra = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
    return frame;
}

}  // namespace quillmarsh::host::encode
