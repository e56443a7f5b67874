#include "encode/gpu_encoder.hpp"

namespace quillmarsh::host::encode {

Result<std::unique_ptr<GpuEncoder>> choose_gpu_backend(EncoderConfig config, const capture::d3d11::DevicePair& gpu,
                                                       bool want_hevc) {
    auto adapter = gpu.device->adapter();
    if (!adapter) return fail(std::move(adapter.error()));
    switch (adapter->vendor_id) {
        case capture::d3d11::kVendorNvidia:
            if (want_hevc) return GpuEncoder::create(quillmarsh_nvenc_h265_backend, config, gpu, true);
            return GpuEncoder::create(quillmarsh_nvenc_h264_backend, config, gpu, false);
        case capture::d3d11::kVendorAmd:
            if (want_hevc) return fail("AMD AMF streams H.264 only");
            return GpuEncoder::create(quillmarsh_amf_backend, config, gpu, false);
        default: return fail("capture adapter uses the Windows hardware encoder path");
    }
}

}  // namespace quillmarsh::host::encode
