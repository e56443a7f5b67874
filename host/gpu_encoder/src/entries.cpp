// The shim's C entry points and descriptors: each runs its back-end inside the failure capture.

#include "quillmarsh/gpu_encoder/gpu_encoder.h"

#include "amf_session.hpp"
#include "nvenc_session.hpp"
#include "shim_support.hpp"

using namespace quillmarsh::gpu_encoder;

namespace {

void* nvenc_create(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps,
                   NvencCodec codec) {
    return guarded<void*>(nvenc_last_error_text(), "unexpected NVIDIA initialization failure", nullptr,
                          [&]() -> void* { return nvenc_open(device, width, height, fps, bitrate_kbps, codec); });
}

}  // namespace

extern "C" {

void* nvenc_create_h264(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps) {
    return nvenc_create(device, width, height, fps, bitrate_kbps, NvencCodec::H264);
}

void* nvenc_create_h265(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps) {
    return nvenc_create(device, width, height, fps, bitrate_kbps, NvencCodec::H265);
}

int nvenc_submit_frame(void* session, void* texture, uint64_t timestamp, uint64_t duration, int force_keyframe) {
    return guarded(nvenc_last_error_text(), "unexpected NVIDIA input failure", -1, [&] {
        return nvenc_submit(*static_cast<NvencSession*>(session), texture, timestamp, duration, force_keyframe != 0);
    });
}

int nvenc_read_output(void* session, const uint8_t** data_out, uint64_t* size_out, uint64_t* timestamp_out,
                      int* keyframe_out) {
    return guarded(nvenc_last_error_text(), "unexpected NVIDIA output failure", -1, [&] {
        return nvenc_read(*static_cast<NvencSession*>(session), data_out, size_out, timestamp_out, keyframe_out);
    });
}

int nvenc_set_bitrate(void* session, uint32_t bitrate_kbps) {
    return guarded(nvenc_last_error_text(), "unexpected NVIDIA bitrate failure", -1, [&] {
        nvenc_change_bitrate(*static_cast<NvencSession*>(session), bitrate_kbps);
        return 0;
    });
}

void nvenc_destroy(void* session) { nvenc_close(static_cast<NvencSession*>(session)); }

const char* nvenc_last_error(void) { return nvenc_last_error_text().c_str(); }

void* amf_create(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps) {
    return guarded<void*>(amf_last_error_text(), "unexpected AMD initialization failure", nullptr,
                          [&]() -> void* { return amf_open(device, width, height, fps, bitrate_kbps); });
}

int amf_submit_frame(void* session, void* texture, uint64_t timestamp, uint64_t duration, int force_keyframe) {
    return guarded(amf_last_error_text(), "unexpected AMD input failure", -1, [&] {
        return amf_submit(*static_cast<AmfSession*>(session), texture, timestamp, duration, force_keyframe != 0);
    });
}

int amf_read_output(void* session, const uint8_t** data_out, uint64_t* size_out, uint64_t* timestamp_out,
                    int* keyframe_out) {
    return guarded(amf_last_error_text(), "unexpected AMD output failure", -1, [&] {
        return amf_read(*static_cast<AmfSession*>(session), data_out, size_out, timestamp_out, keyframe_out);
    });
}

int amf_set_bitrate(void* session, uint32_t bitrate_kbps) {
    return guarded(amf_last_error_text(), "unexpected AMD bitrate failure", -1, [&] {
        amf_change_bitrate(*static_cast<AmfSession*>(session), bitrate_kbps);
        return 0;
    });
}

void amf_destroy(void* session) { amf_close(static_cast<AmfSession*>(session)); }

const char* amf_last_error(void) { return amf_last_error_text().c_str(); }

const GpuEncoderBackend quillmarsh_nvenc_h264_backend = {
    "NVIDIA NVENC (GPU pipeline)", nvenc_create_h264, nvenc_submit_frame, nvenc_read_output,
    nvenc_set_bitrate, nvenc_destroy, nvenc_last_error};
const GpuEncoderBackend quillmarsh_nvenc_h265_backend = {
    "NVIDIA NVENC H.265 (GPU pipeline)", nvenc_create_h265, nvenc_submit_frame, nvenc_read_output,
    nvenc_set_bitrate, nvenc_destroy, nvenc_last_error};
const GpuEncoderBackend quillmarsh_amf_backend = {
    "AMD AMF (GPU pipeline)", amf_create, amf_submit_frame, amf_read_output, amf_set_bitrate, amf_destroy,
    amf_last_error};

}  // extern "C"
