#include "capture/windows_frame_handler.hpp"

#include <cstring>

#include "capture/capture_gpu.hpp"
#include "capture/frame_time.hpp"
#include "capture/picture_bytes.hpp"
#include "quillmarsh/common/log.hpp"
#include "windows_timer/thread_priority.hpp"

namespace quillmarsh::host::capture {

namespace {
constexpr log::Target kLog{"quillmarsh_host::capture::windows"};
// The picture being converted, the one waiting in the channel and the one being copied.
constexpr std::size_t kSnapshotsKept = 3;
}  // namespace

WindowsFrameHandler::WindowsFrameHandler(PictureSender sender, PictureSize expected, PictureSize picture,
                                         const d3d11::DevicePair& gpu, std::shared_ptr<GpuReply> reply)
    : sender_(std::move(sender)), expected_(expected), picture_(picture) {
    if (!reply) return;
    auto ready = create_capture_gpu(gpu);
    if (!ready) {
        log::warn(kLog, "GPU capture unavailable: {}", ready.error());
        reply->set_value(std::nullopt);
        return;
    }
    snapshot_ = *ready;
    reply->set_value(*ready);
}

Result<void> WindowsFrameHandler::handle_windows_frame(const platform::screen_capture::Frame& frame, bool& halt) {
    const runtime::Instant captured_at = frame_time_to_instant(frame.system_relative_time);
    if (!first_frame_seen_) {
        first_frame_seen_ = true;
        windows_timer::raise_thread_priority();
    }
    if (sender_.receiver_count() == 0) {
        halt = true;
        return {};
    }
    const auto& desc = frame.texture.desc();
    if (desc.width != expected_.width || desc.height != expected_.height) {
        halt = true;
        return {};
    }
    if (snapshot_) {
        auto snapshot_desc = desc;
        snapshot_desc.usage = d3d11::Usage::Default;
        snapshot_desc.bind_flags = d3d11::kBindRenderTarget | d3d11::kBindShaderResource;
        snapshot_desc.cpu_access = 0;
        snapshot_desc.misc_flags = 0;
        if (!snapshots_ || snapshots_->desc() != snapshot_desc) {
            snapshots_.emplace(snapshot_->device, snapshot_desc, kSnapshotsKept);
        }
        auto texture = snapshots_->next();
        if (!texture) {
            log::warn(kLog, "GPU snapshot failed; using CPU capture: {}", texture.error());
            snapshot_.reset();
            return publish_cpu_copy(frame, captured_at);
        }
        if (auto copied = snapshot_->context->copy_resource(**texture, frame.texture); !copied) return copied;
        snapshot_->context->flush();
        ++sequence_;
        auto gpu = std::make_shared<const GpuPicture>(
            GpuPicture{snapshot_->device, snapshot_->context, std::move(*texture), snapshot_desc});
        (void)sender_.publish({gpu, captured_at, sequence_, picture_.width, picture_.height});
        return {};
    }
    return publish_cpu_copy(frame, captured_at);
}

Result<void> WindowsFrameHandler::publish_cpu_copy(const platform::screen_capture::Frame& frame,
                                                   runtime::Instant captured_at) {
    const auto& desc = frame.texture.desc();
    d3d11::TextureDesc staging_desc{.width = desc.width,
                                    .height = desc.height,
                                    .format = desc.format,
                                    .usage = d3d11::Usage::Staging,
                                    .cpu_access = d3d11::kCpuAccessRead | d3d11::kCpuAccessWrite};
    auto staging = create_texture(frame.gpu.device, staging_desc);
    if (!staging) return fail(std::move(staging.error()));
    if (auto copied = frame.gpu.context->copy_resource(**staging, frame.texture); !copied) return copied;
    auto mapped = frame.gpu.context->map(**staging, true);
    if (!mapped) return fail(std::move(mapped.error()));
    const std::size_t row = std::size_t{desc.width} * 4;
    std::span<const std::uint8_t> packed;
    if (mapped->row_pitch == row) {
        packed = {mapped->data, row * desc.height};
    } else {
        rows_.resize(row * desc.height);
        for (std::uint32_t y = 0; y < desc.height; ++y) {
            std::memcpy(rows_.data() + y * row, mapped->data + std::size_t{y} * mapped->row_pitch, row);
        }
        packed = rows_;
    }
    std::vector<std::uint8_t> pixels;
    if (desc.width != picture_.width || desc.height != picture_.height) {
        pixels = resample_nearest(packed, desc.width, desc.height, picture_.width, picture_.height);
    } else {
        pixels.assign(packed.begin(), packed.end());
    }
    ++sequence_;
    (void)sender_.publish({std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels)), captured_at,
                           sequence_, picture_.width, picture_.height});
    frame.gpu.context->unmap(**staging);
    return {};
}

}  // namespace quillmarsh::host::capture
