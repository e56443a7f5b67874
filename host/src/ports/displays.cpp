#include "ports/displays.hpp"

#include "cursor/cursor_shape.hpp"
#include "quillmarsh/platform/cursor.hpp"

namespace quillmarsh::host::ports {
Result<std::pair<std::uint32_t, std::uint32_t>> Displays::match_display_to_viewer(SessionDisplay& display,
                                                                                  std::uint32_t choice,
                                                                                  std::uint32_t width, std::uint32_t height,
                                                                                  std::uint32_t height_cap) {
    return display::match_display_to_viewer(display, choice, width, height, height_cap);
}

Result<void> Displays::apply_host_display_layout(SessionDisplay& display) {
    return display::apply_host_display_layout(display);
}

Result<void> Displays::rematch_session_display(SessionDisplay& display, std::uint32_t index) {
    return display::rematch_session_display(display, index);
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
