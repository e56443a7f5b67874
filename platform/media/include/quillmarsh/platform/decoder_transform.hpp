#pragma once

// Stands in for the system's video decoder transforms: the transform protocol (media types with their
// attributes, messages, input and output calls, stream info) with an H.264/H.265 decoder behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/gpu_device.hpp"

namespace quillmarsh::platform::decoder_transform {

enum class Subtype { H264, Hevc, Nv12, I420 };

struct VideoArea {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t kMatrixBt709 = 1, kMatrixBt601 = 2;
inline constexpr std::uint32_t kRangeFull = 1, kRangeLimited = 2;

struct MediaType {
    Subtype subtype = Subtype::Nv12;
    std::optional<std::uint64_t> frame_size;  // width in the high 32 bits, height in the low
    std::optional<std::uint32_t> default_stride;
    std::optional<VideoArea> minimum_display_aperture;
    std::optional<std::uint32_t> yuv_matrix;
    std::optional<std::uint32_t> nominal_range;
};

enum class Message { NotifyBeginStreaming, NotifyStartOfStream, CommandFlush };

enum class Status { Ok, NotAccepting, NeedMoreInput, StreamChange };

struct OutputStreamInfo {
    bool provides_samples = false;
    bool can_provide_samples = false;
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
};

struct Sample {
    std::vector<std::uint8_t> buffer;
    std::optional<std::int64_t> time;
    bool clean_point = false;
    d3d11::TexturePtr texture;  // GPU output: an NV12 texture on the attached device instead of `buffer`
};

class Transform {
public:
    virtual ~Transform() = default;
    virtual bool d3d11_aware() const = 0;
    // Outputs NV12 textures on this device from now on.
    virtual Result<void> set_d3d_manager(d3d11::DevicePtr device) = 0;
    virtual Result<void> process_message(Message message) = 0;
    virtual Result<void> set_input_type(const MediaType& type) = 0;
    // Nullopt past the end of the list.
    virtual std::optional<MediaType> output_available_type(std::uint32_t index) = 0;
    virtual Result<void> set_output_type(const MediaType& type) = 0;
    virtual OutputStreamInfo output_stream_info() = 0;
    virtual Result<Status> process_input(Sample sample) = 0;
    // Fills `sample` on Ok; when the stream info asks the caller for the sample, `sample.buffer` comes sized.
    virtual Result<Status> process_output(Sample& sample) = 0;
};

std::unique_ptr<Transform> create_h264_decoder();
// The installed H.265 decoders in enumeration order, each still to be activated.
std::vector<std::function<std::unique_ptr<Transform>()>> enum_hevc_decoders();

}  // namespace quillmarsh::platform::decoder_transform
