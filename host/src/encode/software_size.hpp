#pragma once

#include <cstdint>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::encode {

struct FittingSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FittingSize&) const = default;
};

// The largest even size within 3840x2160 (either orientation) at the picture's aspect ratio.
FittingSize software_fitting_size(std::uint32_t width, std::uint32_t height);

// SoftwareCaptureRequired: "software encoding needs a smaller capture".
Error software_capture_required();

}  // namespace quillmarsh::host::encode
