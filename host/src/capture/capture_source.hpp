#pragma once

// What a running capture back-end offers its owner. Dropping it stops the back-end.

#include <optional>

#include "capture/captured_picture.hpp"
#include "capture/picture_channel.hpp"

namespace quillmarsh::host::capture {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // A new receiver at the version the source started with: the first picture counts as new.
    virtual PictureReceiver subscribe() = 0;
    virtual PictureSize picture_size() const = 0;
    // The desktop area captured, before scaling.
    virtual PictureSize source_size() const = 0;
    // The back-end's device and context; none for CPU pictures.
    virtual std::optional<d3d11::DevicePair> gpu_device() const = 0;
    // The back-end publishes no more pictures and must be replaced.
    virtual bool has_stopped() const = 0;
    // Only the sign-in back-end: it stopped because the secure desktop went away.
    virtual bool left_sign_in_screen() const = 0;
};

}  // namespace quillmarsh::host::capture
