#pragma once

// The host cursor for the viewer: its shape when the viewer draws it, and the pointer's place
// while the viewer follows it.

#include <atomic>
#include <memory>

#include "ports/displays.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kCursorPeriod = std::chrono::milliseconds(16);
inline constexpr auto kPointerPeriod = std::chrono::milliseconds(33);
inline constexpr auto kDisplayListAge = std::chrono::seconds(2);

// Sends `cursor` when the shape or its visibility changes; ends when a send fails.
runtime::awaitable<void> cursor_shape_task(ChannelHandle channel, ports::Displays* displays);

// Sends `pointer` while following is on and the pointer moved; ends when a send fails.
runtime::awaitable<void> pointer_position_task(ChannelHandle channel, ports::Displays* displays,
                                               std::shared_ptr<StreamControls> controls,
                                               std::shared_ptr<std::atomic<bool>> pointer_follow);

}  // namespace quillmarsh::host::session
