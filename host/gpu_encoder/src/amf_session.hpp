#pragma once

#include <cstdint>

#include "quillmarsh/gpu_encoder/amf_api.h"

namespace quillmarsh::gpu_encoder {

struct AmfSession {
    AMFContext* context = nullptr;
    AMFComponent* encoder = nullptr;
    AMFBuffer* held_output = nullptr;
    std::uint32_t frame_rate = 1;
};

// These raise ShimFailure with the texts of each step.
AmfSession* amf_open(void* device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                     std::uint32_t bitrate_kbps);
int amf_submit(AmfSession& session, void* texture, std::uint64_t timestamp, std::uint64_t duration,
               bool force_keyframe);
int amf_read(AmfSession& session, const std::uint8_t** data, std::uint64_t* size, std::uint64_t* timestamp,
             int* keyframe);
void amf_change_bitrate(AmfSession& session, std::uint32_t bitrate_kbps);
void amf_close(AmfSession* session) noexcept;

}  // namespace quillmarsh::gpu_encoder
