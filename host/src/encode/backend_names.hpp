#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quillmarsh::host::encode {

inline constexpr std::string_view kNvencHevcName = "NVIDIA NVENC H.265 (GPU pipeline)";
inline constexpr std::string_view kNvencH264Name = "NVIDIA NVENC (GPU pipeline)";
inline constexpr std::string_view kAmfName = "AMD AMF (GPU pipeline)";
inline constexpr std::string_view kMediaFoundationName = "Media Foundation (hardware)";
inline constexpr std::string_view kMediaFoundationGpuName = "Media Foundation (GPU pipeline)";
inline constexpr std::string_view kOpenH264Name = "OpenH264 (software)";

// The back-ends the host is built with, in the order `status` lists them; it probes nothing.
inline constexpr std::array<std::string_view, 5> kEncoderBackendNames{
    kNvencHevcName, kNvencH264Name, kAmfName, kMediaFoundationName, kOpenH264Name};

constexpr std::span<const std::string_view> encoder_backend_names() { return kEncoderBackendNames; }

}  // namespace quillmarsh::host::encode
