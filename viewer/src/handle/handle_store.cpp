#include "handle/handle_store.hpp"

#include <cmath>
#include <limits>

namespace quillmarsh::viewer::handle {
namespace {

using Limits = std::numeric_limits<std::int32_t>;

std::int32_t saturated(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= Limits::min()) return Limits::min();
    if (rounded >= Limits::max()) return Limits::max();
    return static_cast<std::int32_t>(rounded);
}

std::int32_t saturated_add(std::int32_t base, std::uint32_t extent) {
    const std::int64_t sum = static_cast<std::int64_t>(base) + extent;
    return sum >= Limits::max() ? Limits::max() : static_cast<std::int32_t>(sum);
}

}  // namespace

HandleRect handle_rect(double x, double y, std::uint32_t width, std::uint32_t height) {
    HandleRect rect;
    rect.left = saturated(x);
    rect.top = saturated(y);
    rect.right = saturated_add(rect.left, width);
    rect.bottom = saturated_add(rect.top, height);
    return rect;
}

void HandleStore::set_handle_image(const std::optional<HandleRequest>& request) {
    HandleRect rect;
    std::optional<HandleImage> image;
    if (request) {
        image = render_handle_image(request->style);
        rect = handle_rect(request->x, request->y, image->width, image->height);
    }
    {
        std::lock_guard guard(lock_);
        rect_ = rect;
        image_ = std::move(image);
    }
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

HandleStore::Snapshot HandleStore::snapshot() const {
    std::lock_guard guard(lock_);
    return {rect_, image_};
}

}  // namespace quillmarsh::viewer::handle
