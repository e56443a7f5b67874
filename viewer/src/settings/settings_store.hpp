#pragma once

// client.json on disk, shared by every session window of the user: each save takes the lock file,
// reads the file again, replaces only its own computer's entry and renames a complete file over it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "settings/settings_file.hpp"
#include "settings/shell_state.hpp"

namespace quillmarsh::viewer::settings {

// LocalAppData/Quillmarsh/client.json; none when the user's folders are unknown.
std::optional<std::filesystem::path> settings_path();

// The file as it is now; the defaults when it is missing or unreadable (the latter logged).
SettingsFile load_settings(const std::filesystem::path& path);

// One window's entry of the file.
struct SavedEntry {
    std::string computer_key;
    json::Value settings;
    std::optional<std::uint64_t> h265_stalled_at;
};

// How long a save waits for another window's lock before it gives up.
inline constexpr std::chrono::milliseconds kSettingsLockWait{5000};

// Steps of one save under the lock; `now_ms` prunes the stall times.
Result<void> save_settings(const std::filesystem::path& path, const SavedEntry& entry, std::uint64_t now_ms,
                           std::chrono::milliseconds lock_wait = kSettingsLockWait);

// Saves the window's settings; failures only reach the log.
void settings_store(ShellState& state);

}  // namespace quillmarsh::viewer::settings
