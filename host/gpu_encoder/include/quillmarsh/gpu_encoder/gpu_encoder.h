/* The GPU encoder shim: one plain function table per back-end. Nothing thrown crosses these entries;
   a failure is a return value (null or -1) plus the calling thread's last-error text of that back-end. */
#ifndef QUILLMARSH_GPU_ENCODER_H
#define QUILLMARSH_GPU_ENCODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuEncoderBackend {
    const char* name;
    /* A session on the D3D11 device, or null. */
    void* (*create)(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps);
    /* 0 accepted, 1 busy (not taken), -1 failure. The texture must live until its output is read. */
    int (*submit_frame)(void* session, void* texture, uint64_t timestamp, uint64_t duration, int force_keyframe);
    /* 0 one access unit (valid until the next read or destroy), 1 nothing ready, -1 failure. */
    int (*read_output)(void* session, const uint8_t** data_out, uint64_t* size_out, uint64_t* timestamp_out,
                       int* keyframe_out);
    int (*set_bitrate)(void* session, uint32_t bitrate_kbps);
    void (*destroy)(void* session);
    const char* (*last_error)(void);
} GpuEncoderBackend;

extern const GpuEncoderBackend quillmarsh_nvenc_h264_backend;
extern const GpuEncoderBackend quillmarsh_nvenc_h265_backend;
extern const GpuEncoderBackend quillmarsh_amf_backend;

void* nvenc_create_h264(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps);
void* nvenc_create_h265(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps);
int nvenc_submit_frame(void* session, void* texture, uint64_t timestamp, uint64_t duration, int force_keyframe);
int nvenc_read_output(void* session, const uint8_t** data_out, uint64_t* size_out, uint64_t* timestamp_out,
                      int* keyframe_out);
int nvenc_set_bitrate(void* session, uint32_t bitrate_kbps);
void nvenc_destroy(void* session);
const char* nvenc_last_error(void);

void* amf_create(void* device, uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate_kbps);
int amf_submit_frame(void* session, void* texture, uint64_t timestamp, uint64_t duration, int force_keyframe);
int amf_read_output(void* session, const uint8_t** data_out, uint64_t* size_out, uint64_t* timestamp_out,
                    int* keyframe_out);
int amf_set_bitrate(void* session, uint32_t bitrate_kbps);
void amf_destroy(void* session);
const char* amf_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
