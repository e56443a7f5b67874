#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quillmarsh/gpu_encoder/nvenc_api.h"

namespace quillmarsh::gpu_encoder {

enum class NvencCodec { H264, H265 };

struct NvencFrameSlot {
    void* completion_event = nullptr;
    bool event_registered = false;
    bool in_flight = false;
    void* bitstream_buffer = nullptr;
    void* registered_texture = nullptr;
    void* mapped_input = nullptr;
};

struct NvencSession {
    NV_ENCODE_API_FUNCTION_LIST functions{};
    void* encoder = nullptr;
    NV_ENC_INITIALIZE_PARAMS initialize{};
    NV_ENC_CONFIG config{};
    std::array<NvencFrameSlot, 2> slots{};
    std::uint64_t submit_count = 0;
    std::uint64_t read_count = 0;
    bool initialized = false;
    std::vector<std::uint8_t> output;
};

// These raise ShimFailure with the texts of each step.
NvencSession* nvenc_open(void* device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                         std::uint32_t bitrate_kbps, NvencCodec codec);
int nvenc_submit(NvencSession& session, void* texture, std::uint64_t timestamp, std::uint64_t duration,
                 bool force_keyframe);
int nvenc_read(NvencSession& session, const std::uint8_t** data, std::uint64_t* size, std::uint64_t* timestamp,
               int* keyframe);
void nvenc_change_bitrate(NvencSession& session, std::uint32_t bitrate_kbps);
void nvenc_close(NvencSession* session) noexcept;

}  // namespace quillmarsh::gpu_encoder
