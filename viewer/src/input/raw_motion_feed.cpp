#include "input/raw_motion_feed.hpp"

namespace quillmarsh::viewer::input {

void feed_raw_motion(platform::raw_motion::RawMotionSource& source, Pointer& pointer) {
    for (const auto& delta : source.take()) pointer.handle_raw_motion({delta.dx, delta.dy});
}

}  // namespace quillmarsh::viewer::input
