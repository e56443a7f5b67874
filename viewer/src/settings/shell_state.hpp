#pragma once

// What the settings store reads of a session window's shell state, all behind the state's one lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::settings {

struct ShellState {
    std::mutex lock;
    // The window's computer's settings object; replaced only through parse_settings or set_setting.
    json::Value settings;
    // Empty when the window has no computer.
    std::string computer_key;
    // When H.265 stopped decoding for this computer, in ms since 1970.
    std::optional<std::uint64_t> h265_stalled_at;
    // Set when the shell schedules a save; the save clears it first.
    bool settings_save_pending = false;
};

}  // namespace quillmarsh::viewer::settings
