#include "quillmarsh/platform/gpu_device.hpp"

namespace quillmarsh::platform::d3d11 {

std::vector<VideoDecoderProfile> Device::video_decoder_profiles() const {
    std::vector<VideoDecoderProfile> profiles = {VideoDecoderProfile::H264VldNoFgt};
    if (gpu_.hevc_main_decoding) profiles.push_back(VideoDecoderProfile::HevcVldMain);
    return profiles;
}

bool Device::check_video_decoder_format(VideoDecoderProfile profile, Format format) const {
    if (format != Format::NV12) return false;
    return profile == VideoDecoderProfile::H264VldNoFgt || gpu_.hevc_main_decoding;
}

}  // namespace quillmarsh::platform::d3d11
