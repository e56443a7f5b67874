#ifndef QUILLMARSH_PLATFORM_GPU_TEXTURE_H
#define QUILLMARSH_PLATFORM_GPU_TEXTURE_H

/* The memory layout of one texture of the simulated GPU device. A texture handle handed across a
   plain C boundary (the GPU encoder drivers) points at this header; the pixels follow it directly.
   BGRA textures: height rows of row_pitch bytes. NV12 textures: height rows of luma, then
   height / 2 rows of interleaved U and V, all row_pitch bytes apart. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QM_GPU_TEXTURE_MAGIC = 0x58544D51u, /* "QMTX" read as little-endian */
    QM_GPU_FORMAT_B8G8R8A8_UNORM = 87,
    QM_GPU_FORMAT_NV12 = 103
};

typedef struct QmGpuTextureHeader {
    uint32_t magic;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t row_pitch;
    uint32_t reserved;
    uint64_t bytes; /* pixel bytes after the header */
} QmGpuTextureHeader;

static inline uint8_t* qm_gpu_texture_pixels(QmGpuTextureHeader* header) {
    return (uint8_t*)(header + 1);
}

static inline const uint8_t* qm_gpu_texture_const_pixels(const QmGpuTextureHeader* header) {
    return (const uint8_t*)(header + 1);
}

#ifdef __cplusplus
}
#endif

#endif
