#pragma once

// What the session window's keyboard and pointer need of the window beyond its events: focus, the
// pointer's place, the keyboard's state, grabs, and descriptors watched on the UI thread. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::window {

class WindowInput {
public:
    virtual ~WindowInput() = default;
    // The window itself holds the keyboard focus: not while a child of it (the interface page) has it.
    virtual bool has_focus() const = 0;
    // Client device pixels while the pointer is over the window itself; none elsewhere.
    virtual std::optional<std::pair<double, double>> pointer_position() const = 0;
    // Whether the key of this X keycode is down on the local keyboard now.
    virtual bool key_down(std::uint32_t keycode) const = 0;
    // Every key comes to the window, the desktop's own keys too.
    virtual Result<void> grab_keyboard() = 0;
    virtual void ungrab_keyboard() = 0;
    // The pointer's events come to the window wherever the pointer goes.
    virtual void grab_pointer() = 0;
    virtual void ungrab_pointer() = 0;
    // Calls `readable` on the UI thread whenever `fd` can be read, until unwatched or the window goes.
    virtual std::uint64_t watch_readable(int fd, std::function<void()> readable) = 0;
    virtual void unwatch(std::uint64_t id) = 0;
};

}  // namespace quillmarsh::platform::window
