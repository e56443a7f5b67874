#include "input/raw_motion_feed.hpp"

namespace quillmarsh::viewer::input {

void feed_raw_motion(platform::raw_motion::RawMotionSource& source, Pointer& pointer) {
    for (const auto& delta : source.take()) pointer.handle_raw_motion({delta.dx, delta.dy});
}

void feed_raw_buttons(platform::raw_motion::RawMotionSource& source, Pointer& pointer, std::pair<double, double> at) {
    using Direction = PointerScroll::Direction;
    static constexpr Direction kWheel[] = {Direction::Up, Direction::Down, Direction::Left, Direction::Right};
    for (const auto& edge : source.take_buttons()) {
        if (edge.button >= 4 && edge.button <= 7) {
            if (edge.down) pointer.handle_scroll({kWheel[edge.button - 4], 0, 0});
            continue;
        }
        pointer.handle_button({edge.button, edge.down, at.first, at.second});
    }
}

}  // namespace quillmarsh::viewer::input
