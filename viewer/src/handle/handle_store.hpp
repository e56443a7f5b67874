#pragma once

// The handle the video thread draws over the video: set on the UI thread, read under the same
// lock by the video thread, which uploads the image again whenever the generation moved.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "handle/handle_image.hpp"

namespace quillmarsh::viewer::handle {

struct HandleRequest {
    double x = 0, y = 0;  // client pixels
    HandleStyle style;
};

struct HandleRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const HandleRect&, const HandleRect&) = default;
};

class HandleStore {
public:
    // No request clears the handle.
    void set_handle_image(const std::optional<HandleRequest>& request);

    struct Snapshot {
        HandleRect rect;
        std::optional<HandleImage> image;
    };
    Snapshot snapshot() const;
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    mutable std::mutex lock_;
    HandleRect rect_;
    std::optional<HandleImage> image_;
    std::atomic<std::uint64_t> generation_{0};
};

// The rectangle of an image placed at (x, y), every side held within the i32 range.
HandleRect handle_rect(double x, double y, std::uint32_t width, std::uint32_t height);

}  // namespace quillmarsh::viewer::handle
