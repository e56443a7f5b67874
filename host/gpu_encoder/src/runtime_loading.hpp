#pragma once

// Each vendor runtime is loaded from the system folder once per process and never unloaded;
// a failed first load is final until the host restarts.

namespace quillmarsh::gpu_encoder {

// The module handle, or ShimFailure "... is not installed in Windows System32".
void* load_nvenc_runtime();
void* load_amf_runtime();

}  // namespace quillmarsh::gpu_encoder
