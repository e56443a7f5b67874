#pragma once

// The GPU device the capture and the encoders share: a simulated Direct3D 11 device in memory.
// Textures live in host memory behind a plain header (gpu_texture.h) that the GPU encoder
// drivers read. The immediate context serialises its calls on one device mutex once the device
// is multithread protected. The video processor converts BGRA to NV12 (BT.601, limited range).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/gpu_texture.h"

namespace quillmarsh::platform::d3d11 {

enum class Format : std::uint32_t {
    Unknown = 0,
    B8G8R8A8_UNORM = QM_GPU_FORMAT_B8G8R8A8_UNORM,
    NV12 = QM_GPU_FORMAT_NV12,
};

enum class Usage { Default, Staging };

inline constexpr std::uint32_t kBindShaderResource = 0x8;
inline constexpr std::uint32_t kBindRenderTarget = 0x20;
inline constexpr std::uint32_t kCpuAccessWrite = 0x10000;
inline constexpr std::uint32_t kCpuAccessRead = 0x20000;

struct TextureDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_levels = 1;
    std::uint32_t array_size = 1;
    Format format = Format::B8G8R8A8_UNORM;
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;
    Usage usage = Usage::Default;
    std::uint32_t bind_flags = 0;
    std::uint32_t cpu_access = 0;
    std::uint32_t misc_flags = 0;
    bool operator==(const TextureDesc&) const = default;
};

// A BGRA picture texture as capture makes them: default usage, shader resource and render target.
TextureDesc bgra_picture_desc(std::uint32_t width, std::uint32_t height);

// Bytes of one row and of the whole texture for a description (the row pitch keeps rows 64-byte
// aligned, as a GPU's would be).
std::uint32_t row_pitch_for(const TextureDesc& desc);
std::uint64_t texture_bytes(const TextureDesc& desc, std::uint32_t row_pitch);

class Texture {
public:
    // A texture over memory someone else owns (a shared-memory segment); `keep` keeps it alive.
    // The header must already describe the pixels that follow it.
    Texture(TextureDesc desc, QmGpuTextureHeader* header, std::shared_ptr<void> keep);
    explicit Texture(TextureDesc desc);

    const TextureDesc& desc() const { return desc_; }
    // The handle a plain C driver receives.
    QmGpuTextureHeader* header() const { return header_; }
    std::uint32_t row_pitch() const { return header_->row_pitch; }
    std::span<std::uint8_t> pixels() const {
        return {qm_gpu_texture_pixels(header_), static_cast<std::size_t>(header_->bytes)};
    }

private:
    TextureDesc desc_;
    std::shared_ptr<void> storage_;
    QmGpuTextureHeader* header_ = nullptr;
};

using TexturePtr = std::shared_ptr<Texture>;

struct AdapterDesc {
    std::string description;
    std::uint32_t vendor_id = 0;
};

// Vendor identifiers the encoder back-ends look for.
inline constexpr std::uint32_t kVendorNvidia = 0x10de;
inline constexpr std::uint32_t kVendorAmd = 0x1002;
// The simulated adapter's default: a vendor no GPU encoder claims.
inline constexpr std::uint32_t kVendorSimulated = 0x1414;

enum class VideoDecoderProfile { H264VldNoFgt, HevcVldMain };

// The simulated machine's GPU: the adapter of devices created from now on, and failures to inject.
struct SimulatedGpu {
    std::uint32_t vendor_id = kVendorSimulated;
    std::string description = "Quillmarsh simulated GPU";
    bool device_creation_fails = false;
    bool adapter_unreadable = false;
    bool thread_priority_refused = false;
    bool bgra_input_supported = true;
    bool nv12_output_supported = true;
    bool hevc_main_decoding = true;  // the video device offers HEVC Main decoding into NV12
};
SimulatedGpu simulated_gpu();
// For this process only, from now on.
void set_simulated_gpu(SimulatedGpu gpu);
// The adapter of every process on the simulated machine that has not set its own GPU, kept in the
// machine's store: how a test or the demo gives the programs it starts, say, an NVIDIA card.
// False when the store cannot be written.
bool set_machine_gpu_adapter(const AdapterDesc& adapter);

class Device {
public:
    explicit Device(SimulatedGpu gpu) : gpu_(std::move(gpu)) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Initial data, when given, is `initial_pitch` bytes apart per row.
    Result<TexturePtr> create_texture(const TextureDesc& desc, const std::uint8_t* initial = nullptr,
                                      std::uint32_t initial_pitch = 0);
    Result<AdapterDesc> adapter() const;
    void set_multithread_protected(bool on) { protected_.store(on); }
    bool multithread_protected() const { return protected_.load(); }
    Result<void> set_gpu_thread_priority(int priority);
    int gpu_thread_priority() const { return thread_priority_.load(); }
    bool supports_bgra_input() const { return gpu_.bgra_input_supported; }
    bool supports_nv12_output() const { return gpu_.nv12_output_supported; }
    // The video device's decoder profiles, and whether one decodes into `format`.
    std::vector<VideoDecoderProfile> video_decoder_profiles() const;
    bool check_video_decoder_format(VideoDecoderProfile profile, Format format) const;

    // Test hook: the next `count` texture creations fail.
    void fail_texture_creations(int count) { failing_textures_.store(count); }

    std::uint64_t textures_created() const { return textures_.load(); }
    std::uint64_t copies() const { return copies_.load(); }
    std::uint64_t flushes() const { return flushes_.load(); }

private:
    friend class DeviceContext;
    friend class VideoProcessor;
    // Held for one immediate-context call while the device is multithread protected.
    std::unique_lock<std::mutex> call_lock();

    SimulatedGpu gpu_;
    std::mutex mutex_;
    std::atomic<bool> protected_{false};
    std::atomic<int> thread_priority_{0};
    std::atomic<int> failing_textures_{0};
    std::atomic<std::uint64_t> textures_{0};
    std::atomic<std::uint64_t> copies_{0};
    std::atomic<std::uint64_t> flushes_{0};
};

struct Box {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Mapped {
    std::uint8_t* data = nullptr;
    std::uint32_t row_pitch = 0;
};

class DeviceContext {
public:
    explicit DeviceContext(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    const std::shared_ptr<Device>& device() const { return device_; }
    // Same size and format, else an error.
    Result<void> copy_resource(Texture& destination, const Texture& source);
    // Copies `box` of the source to (x, y) of the destination, clipped to the destination.
    Result<void> copy_subresource_region(Texture& destination, std::uint32_t x, std::uint32_t y,
                                         const Texture& source, Box box);
    // Fills a BGRA render target with a colour of 0..1 channels.
    Result<void> clear_render_target(Texture& target, float red, float green, float blue, float alpha);
    // Only staging textures with the matching CPU access can be mapped.
    Result<Mapped> map(Texture& texture, bool write);
    void unmap(Texture& texture);
    void flush();

private:
    std::shared_ptr<Device> device_;
};

using DevicePtr = std::shared_ptr<Device>;
using ContextPtr = std::shared_ptr<DeviceContext>;

struct DevicePair {
    DevicePtr device;
    ContextPtr context;
};

// A hardware device with BGRA support at feature level 11.0 or higher.
Result<DevicePair> create_device();

// The video processor for one input and output size: scales BGRA and writes NV12.
class VideoProcessor {
public:
    VideoProcessor(ContextPtr context, std::uint32_t in_width, std::uint32_t in_height, std::uint32_t out_width,
                   std::uint32_t out_height);
    // One blit of the whole input onto the whole output.
    Result<void> blt(const Texture& input, Texture& output);

private:
    ContextPtr context_;
    std::uint32_t in_width_, in_height_, out_width_, out_height_;
    std::vector<std::uint8_t> scaled_;
};

Result<std::unique_ptr<VideoProcessor>> create_video_processor(const ContextPtr& context, std::uint32_t in_width,
                                                               std::uint32_t in_height, std::uint32_t out_width,
                                                               std::uint32_t out_height);

}  // namespace quillmarsh::platform::d3d11
