#include "quillmarsh/platform/gpu_device.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include "quillmarsh/platform/machine_store.hpp"

namespace quillmarsh::platform::d3d11 {

namespace {

std::mutex& simulated_gpu_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Set by set_simulated_gpu for this process alone; until then the machine's adapter applies.
std::optional<SimulatedGpu>& simulated_gpu_override() {
    static std::optional<SimulatedGpu> gpu;
    return gpu;
}

std::filesystem::path machine_adapter_file() { return store::store_folder() / "gpu-adapter"; }

// The store's adapter: the vendor in hexadecimal on the first line, the description after it.
std::optional<AdapterDesc> machine_adapter() {
    const auto text = store::read_text(machine_adapter_file());
    if (!text) return std::nullopt;
    const auto line_end = text->find('\n');
    if (line_end == std::string::npos || line_end == 0) return std::nullopt;
    std::uint32_t vendor = 0;
    const char* end = text->data() + line_end;
    auto [ptr, ec] = std::from_chars(text->data(), end, vendor, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return AdapterDesc{.description = text->substr(line_end + 1), .vendor_id = vendor};
}

std::uint32_t bytes_per_row(const TextureDesc& desc) {
    return desc.format == Format::NV12 ? desc.width : desc.width * 4;
}

std::uint32_t rows_of(const TextureDesc& desc) {
    return desc.format == Format::NV12 ? desc.height + (desc.height + 1) / 2 : desc.height;
}

}  // namespace

SimulatedGpu simulated_gpu() {
    {
        std::lock_guard lock(simulated_gpu_mutex());
        if (simulated_gpu_override()) return *simulated_gpu_override();
    }
    SimulatedGpu gpu;
    if (auto adapter = machine_adapter()) {
        gpu.vendor_id = adapter->vendor_id;
        gpu.description = std::move(adapter->description);
    }
    return gpu;
}

void set_simulated_gpu(SimulatedGpu gpu) {
    std::lock_guard lock(simulated_gpu_mutex());
    simulated_gpu_override() = std::move(gpu);
}

bool set_machine_gpu_adapter(const AdapterDesc& adapter) {
    return store::write_text(machine_adapter_file(), fmt::format("{:x}\n{}", adapter.vendor_id, adapter.description));
}

TextureDesc bgra_picture_desc(std::uint32_t width, std::uint32_t height) {
    return TextureDesc{.width = width,
                       .height = height,
                       .format = Format::B8G8R8A8_UNORM,
                       .bind_flags = kBindShaderResource | kBindRenderTarget};
}

std::uint32_t row_pitch_for(const TextureDesc& desc) { return (bytes_per_row(desc) + 63u) & ~63u; }

std::uint64_t texture_bytes(const TextureDesc& desc, std::uint32_t row_pitch) {
    return std::uint64_t{row_pitch} * rows_of(desc);
}

Texture::Texture(TextureDesc desc, QmGpuTextureHeader* header, std::shared_ptr<void> keep)
    : desc_(desc), storage_(std::move(keep)), header_(header) {}

Texture::Texture(TextureDesc desc) : desc_(desc) {
    const std::uint32_t pitch = row_pitch_for(desc);
    const std::uint64_t bytes = texture_bytes(desc, pitch);
    // Like a GPU's, a new texture's pixels are undefined until written: no time goes to clearing them.
    std::shared_ptr<std::uint8_t[]> memory = std::make_shared_for_overwrite<std::uint8_t[]>(sizeof(QmGpuTextureHeader) + bytes);
    header_ = reinterpret_cast<QmGpuTextureHeader*>(memory.get());
    *header_ = QmGpuTextureHeader{.magic = QM_GPU_TEXTURE_MAGIC,
                                  .format = static_cast<std::uint32_t>(desc.format),
                                  .width = desc.width,
                                  .height = desc.height,
                                  .row_pitch = pitch,
                                  .reserved = 0,
                                  .bytes = bytes};
    storage_ = std::move(memory);
}

Result<TexturePtr> Device::create_texture(const TextureDesc& desc, const std::uint8_t* initial,
                                          std::uint32_t initial_pitch) {
    if (failing_textures_.load() > 0) {
        failing_textures_.fetch_sub(1);
        return fail("the GPU is out of memory (0x8007000E)");
    }
    if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384 ||
        desc.format == Format::Unknown || desc.mip_levels != 1 || desc.array_size != 1) {
        return fail("invalid texture description (0x80070057)");
    }
    if (desc.format == Format::NV12 && (desc.width % 2 != 0 || desc.height % 2 != 0)) {
        return fail("invalid texture description (0x80070057)");
    }
    auto texture = std::make_shared<Texture>(desc);
    if (initial != nullptr) {
        const std::uint32_t row = bytes_per_row(desc);
        const std::uint32_t pitch = initial_pitch != 0 ? initial_pitch : row;
        auto pixels = texture->pixels();
        for (std::uint32_t y = 0; y < rows_of(desc); ++y) {
            std::memcpy(pixels.data() + std::size_t{y} * texture->row_pitch(), initial + std::size_t{y} * pitch, row);
        }
    }
    textures_.fetch_add(1);
    return texture;
}

Result<AdapterDesc> Device::adapter() const {
    if (gpu_.adapter_unreadable) return fail("the device has no adapter (0x887A0002)");
    return AdapterDesc{.description = gpu_.description, .vendor_id = gpu_.vendor_id};
}

Result<void> Device::set_gpu_thread_priority(int priority) {
    if (gpu_.thread_priority_refused) return fail("access denied (0x80070005)");
    if (priority < -7 || priority > 7) return fail("invalid argument (0x80070057)");
    thread_priority_.store(priority);
    return {};
}

std::unique_lock<std::mutex> Device::call_lock() {
    if (!protected_.load()) return {};
    return std::unique_lock(mutex_);
}

Result<void> DeviceContext::copy_resource(Texture& destination, const Texture& source) {
    if (destination.desc().width != source.desc().width || destination.desc().height != source.desc().height ||
        destination.desc().format != source.desc().format) {
        return fail("textures of different sizes (0x80070057)");
    }
    auto lock = device_->call_lock();
    const std::uint32_t row = bytes_per_row(source.desc());
    for (std::uint32_t y = 0; y < rows_of(source.desc()); ++y) {
        std::memcpy(destination.pixels().data() + std::size_t{y} * destination.row_pitch(),
                    source.pixels().data() + std::size_t{y} * source.row_pitch(), row);
    }
    device_->copies_.fetch_add(1);
    return {};
}

Result<void> DeviceContext::copy_subresource_region(Texture& destination, std::uint32_t x, std::uint32_t y,
                                                     const Texture& source, Box box) {
    if (destination.desc().format != Format::B8G8R8A8_UNORM || source.desc().format != Format::B8G8R8A8_UNORM) {
        return fail("region copies take BGRA textures (0x80070057)");
    }
    box.right = std::min(box.right, source.desc().width);
    box.bottom = std::min(box.bottom, source.desc().height);
    if (box.left >= box.right || box.top >= box.bottom || x >= destination.desc().width ||
        y >= destination.desc().height) {
        return {};
    }
    const std::uint32_t width = std::min(box.right - box.left, destination.desc().width - x);
    const std::uint32_t height = std::min(box.bottom - box.top, destination.desc().height - y);
    auto lock = device_->call_lock();
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(destination.pixels().data() + std::size_t{y + row} * destination.row_pitch() + std::size_t{x} * 4,
                    source.pixels().data() + std::size_t{box.top + row} * source.row_pitch() + std::size_t{box.left} * 4,
                    std::size_t{width} * 4);
    }
    device_->copies_.fetch_add(1);
    return {};
}

Result<void> DeviceContext::clear_render_target(Texture& target, float red, float green, float blue, float alpha) {
    if (target.desc().format != Format::B8G8R8A8_UNORM || (target.desc().bind_flags & kBindRenderTarget) == 0) {
        return fail("not a BGRA render target (0x80070057)");
    }
    auto channel = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    const std::uint8_t pixel[4] = {channel(blue), channel(green), channel(red), channel(alpha)};
    auto lock = device_->call_lock();
    for (std::uint32_t y = 0; y < target.desc().height; ++y) {
        std::uint8_t* row = target.pixels().data() + std::size_t{y} * target.row_pitch();
        for (std::uint32_t x = 0; x < target.desc().width; ++x) std::memcpy(row + std::size_t{x} * 4, pixel, 4);
    }
    return {};
}

Result<Mapped> DeviceContext::map(Texture& texture, bool write) {
    const auto& desc = texture.desc();
    const std::uint32_t wanted = write ? (kCpuAccessRead | kCpuAccessWrite) : kCpuAccessRead;
    if (desc.usage != Usage::Staging || (desc.cpu_access & wanted) != wanted) {
        return fail("the texture cannot be mapped (0x80070057)");
    }
    auto lock = device_->call_lock();
    return Mapped{.data = texture.pixels().data(), .row_pitch = texture.row_pitch()};
}

void DeviceContext::unmap(Texture&) {}

void DeviceContext::flush() {
    auto lock = device_->call_lock();
    device_->flushes_.fetch_add(1);
}

Result<DevicePair> create_device() {
    SimulatedGpu gpu = simulated_gpu();
    if (gpu.device_creation_fails) return fail("no hardware device (0x887A0004)");
    auto device = std::make_shared<Device>(std::move(gpu));
    auto context = std::make_shared<DeviceContext>(device);
    return DevicePair{std::move(device), std::move(context)};
}

VideoProcessor::VideoProcessor(ContextPtr context, std::uint32_t in_width, std::uint32_t in_height,
                               std::uint32_t out_width, std::uint32_t out_height)
    : context_(std::move(context)),
      in_width_(in_width),
      in_height_(in_height),
      out_width_(out_width),
      out_height_(out_height) {}

Result<void> VideoProcessor::blt(const Texture& input, Texture& output) {
    const auto& in = input.desc();
    const auto& out = output.desc();
    if (in.format != Format::B8G8R8A8_UNORM || out.format != Format::NV12 || out.width != out_width_ ||
        out.height != out_height_ || in.width == 0 || in.height == 0) {
        return fail("the video processor cannot take these textures (0x80070057)");
    }
    auto lock = context_->device()->call_lock();
    const std::uint8_t* source = input.pixels().data();
    int source_pitch = static_cast<int>(input.row_pitch());
    // The processor stretches its whole configured input; a texture of another size is scaled from what it has.
    if (in.width != out_width_ || in.height != out_height_) {
        scaled_.resize(std::size_t{out_width_} * out_height_ * 4);
        libyuv::ARGBScale(source, source_pitch, static_cast<int>(in.width), static_cast<int>(in.height),
                          scaled_.data(), static_cast<int>(out_width_ * 4), static_cast<int>(out_width_),
                          static_cast<int>(out_height_), libyuv::kFilterBilinear);
        source = scaled_.data();
        source_pitch = static_cast<int>(out_width_ * 4);
    }
    std::uint8_t* y_plane = output.pixels().data();
    std::uint8_t* uv_plane = y_plane + std::size_t{output.row_pitch()} * out_height_;
    const int pitch = static_cast<int>(output.row_pitch());
    if (libyuv::ARGBToNV12(source, source_pitch, y_plane, pitch, uv_plane, pitch, static_cast<int>(out_width_),
                           static_cast<int>(out_height_)) != 0) {
        return fail("the video processor failed (0x80004005)");
    }
    return {};
}

Result<std::unique_ptr<VideoProcessor>> create_video_processor(const ContextPtr& context, std::uint32_t in_width,
                                                               std::uint32_t in_height, std::uint32_t out_width,
                                                               std::uint32_t out_height) {
    if (in_width == 0 || in_height == 0 || out_width == 0 || out_height == 0 || out_width % 2 != 0 ||
        out_height % 2 != 0) {
        return fail("invalid video processor sizes (0x80070057)");
    }
    return std::make_unique<VideoProcessor>(context, in_width, in_height, out_width, out_height);
}

}  // namespace quillmarsh::platform::d3d11
