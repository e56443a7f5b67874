#include "ports/displays.hpp"

#include <algorithm>

#include "cursor/cursor_shape.hpp"
#include "quillmarsh/platform/cursor.hpp"

namespace quillmarsh::host::ports {
namespace {

Result<void> refuse_after_end(const SessionDisplay& display) {
    if (display.session_ended) return fail(kSessionEndedText);
    return {};
}

}  // namespace

Result<std::pair<std::uint32_t, std::uint32_t>> Displays::match_display_to_viewer(SessionDisplay& display, std::uint32_t,
                                                                                  std::uint32_t width, std::uint32_t height,
                                                                                  std::uint32_t height_cap) {
    if (auto refused = refuse_after_end(display); !refused) return fail(std::move(refused.error()));
    display.mode_changed = true;
    ++display.change_counter;
    const std::uint32_t h = height_cap != 0 ? std::min(height, height_cap) : height;
    return std::pair{width, h};
}

Result<void> Displays::apply_host_display_layout(SessionDisplay& display) {
    if (!display.mode_changed) return {};
    display.mode_changed = false;
    ++display.change_counter;
    return {};
}

Result<void> Displays::rematch_session_display(SessionDisplay& display, std::uint32_t) {
    if (auto refused = refuse_after_end(display); !refused) return refused;
    return apply_host_display_layout(display);
}

std::optional<CursorShape> Displays::capture_cursor_shape(std::optional<std::uint64_t> last_sent) {
    auto shape = cursor::read_cursor_shape(last_sent);
    if (!shape) return std::nullopt;
    return CursorShape{std::move(shape->png), shape->hot_x, shape->hot_y, shape->width, shape->height, shape->identity,
                       shape->visible};
}

std::optional<PointerPosition> Displays::pointer_position() {
    auto position = platform::cursor::physical_cursor_pos();
    if (!position) return std::nullopt;
    return PointerPosition{position->x, position->y};
}

}  // namespace quillmarsh::host::ports
