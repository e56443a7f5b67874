#pragma once

// Whether the GPU decodes HEVC Main into NV12, so the viewer may offer H.265.

namespace quillmarsh::viewer::decoder {

// The probe itself, on the calling thread.
bool create_decoder_device();
// Runs the probe on a thread of its own and waits; an abnormal end of that thread answers false.
bool probe_hevc_decoder();

}  // namespace quillmarsh::viewer::decoder
