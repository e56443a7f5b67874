#pragma once

// The VideoEncoder over one session of the GPU encoder shim: BGRA textures are converted to NV12
// on the capture device, stamped, submitted, and every output is matched to its picture.

#include <deque>
#include <memory>

#include "capture/nv12_converter.hpp"
#include "encode/pending_input.hpp"
#include "encode/video_encoder.hpp"
#include "quillmarsh/gpu_encoder/gpu_encoder.h"

namespace quillmarsh::host::encode {

struct InFlightTexture {
    capture::d3d11::TexturePtr texture;
    std::int64_t timestamp = 0;
    runtime::Instant encode_started{};
};

class GpuEncoder final : public VideoEncoder {
public:
    // A session of `backend` on the capture device, or the back-end's error.
    static Result<std::unique_ptr<GpuEncoder>> create(const GpuEncoderBackend& backend, EncoderConfig config,
                                                      capture::d3d11::DevicePair gpu, bool is_hevc);
    ~GpuEncoder() override;
    GpuEncoder(const GpuEncoder&) = delete;
    GpuEncoder& operator=(const GpuEncoder&) = delete;

    std::string_view name() const override { return backend_.name; }
    bool is_hevc() const override { return is_hevc_; }
    EncoderConfig config() const override { return config_; }
    Result<std::optional<EncoderOutput>> encode_frame(const capture::CapturedPicture& picture,
                                                      bool force_keyframe) override;
    Result<std::optional<EncoderOutput>> drain() override;
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t bitrate_kbps) override;
    bool is_software() const override { return false; }

private:
    GpuEncoder(const GpuEncoderBackend& backend, void* session, EncoderConfig config, capture::d3d11::DevicePair gpu,
               bool is_hevc);
    Result<std::optional<EncoderOutput>> read_output();
    Result<void> submit(const capture::CapturedPicture& picture, runtime::Instant encode_started);
    Error backend_error() const;

    std::deque<PendingInput> pending_;
    PictureClock clock_;
    std::deque<InFlightTexture> in_flight_;
    void* session_;
    GpuEncoderBackend backend_;
    capture::d3d11::DevicePair gpu_;
    std::unique_ptr<capture::Nv12Converter> converter_;
    EncoderConfig config_;
    bool is_hevc_;
    bool keyframe_wanted_ = true;
};

// "<name>: <the back-end's last-error text>", read right after the failing call on its thread.
Error gpu_backend_error(const GpuEncoderBackend& backend);

// The shim back-end for the capture adapter's vendor.
Result<std::unique_ptr<GpuEncoder>> choose_gpu_backend(EncoderConfig config, const capture::d3d11::DevicePair& gpu,
                                                       bool want_hevc);

}  // namespace quillmarsh::host::encode
