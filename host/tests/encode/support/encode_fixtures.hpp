#pragma once

// What the encoder tests feed and steer: synthetic pictures on the CPU or the simulated GPU, and
// the fake driver runtimes, reached through their control exports.

#include <cstdint>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "capture/captured_picture.hpp"

namespace quillmarsh::host::testing {

// Makes the fakes' folder the system folder and opens both fakes (the same handles the shim gets).
class FakeRuntimes {
public:
    FakeRuntimes();
    ~FakeRuntimes();
    FakeRuntimes(const FakeRuntimes&) = delete;
    FakeRuntimes& operator=(const FakeRuntimes&) = delete;

    template <class F>
    F nvenc(const char* name) const {
        return reinterpret_cast<F>(dlsym(nvenc_, name));
    }
    template <class F>
    F amf(const char* name) const {
        return reinterpret_cast<F>(dlsym(amf_, name));
    }
    long nvenc_count(const char* what) const;
    long amf_count(const char* what) const;

private:
    void* nvenc_;
    void* amf_;
};

// A multithread-protected capture device of the simulated machine, its adapter from this vendor.
capture::d3d11::DevicePair test_gpu(std::uint32_t vendor_id);

// The synthetic source's picture number `index` at `fps` (BGRX bytes).
std::vector<std::uint8_t> synthetic_bgrx(std::uint32_t width, std::uint32_t height, std::uint32_t index,
                                         std::uint32_t fps);

capture::CapturedPicture cpu_picture(std::vector<std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                                     runtime::Instant captured_at);
capture::CapturedPicture gpu_picture(const capture::d3d11::DevicePair& gpu, const std::vector<std::uint8_t>& bgrx,
                                     std::uint32_t width, std::uint32_t height, runtime::Instant captured_at);
// The NV12 texture the capture's converter makes of these pixels.
capture::d3d11::TexturePtr nv12_texture(const capture::d3d11::DevicePair& gpu, const std::vector<std::uint8_t>& bgrx,
                                        std::uint32_t width, std::uint32_t height);

}  // namespace quillmarsh::host::testing
