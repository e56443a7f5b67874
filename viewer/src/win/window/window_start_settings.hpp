#pragma once

// The settings a session window starts from and leaves behind: its computer's entry of client.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::window {

struct WindowStartSettings {
    json::Value settings;
    // When H.265 last stalled on this computer, if that was less than 30 days ago.
    std::optional<std::uint64_t> h265_stalled_at;
};

// The computer's settings from the file at `path` (the defaults, with the screen matching and overlay
// corner saved last, for a computer seen first or without a file), logged.
WindowStartSettings load_window_settings(const std::optional<std::filesystem::path>& path, std::string_view computer_key);

// Writes them back under the file's lock; failures only reach the log.
void save_window_settings(std::string computer_key, json::Value settings, std::optional<std::uint64_t> h265_stalled_at);

}  // namespace quillmarsh::viewer::window
