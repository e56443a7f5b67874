#pragma once

// `update later` and the `update` member of `status --json`: answers from update.json alone.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quillmarsh/json/value.hpp"
#include "update/release_entry.hpp"
#include "update/update_failure.hpp"
#include "update/update_state.hpp"

namespace quillmarsh::host::update {

inline constexpr std::uint64_t kSnoozeMs = 86'400'000;
inline constexpr std::string_view kHostPlatform = "windows";

// The latest release counts as snoozed when it is available and `update later` postponed exactly it.
bool is_snoozed(const State& state, bool available, std::uint64_t now_ms);

UpdateResult snooze_update(bool packaged, std::uint64_t now_ms);
// With the folder given, for tests.
UpdateResult snooze_update_in(const std::filesystem::path& config_folder, std::uint64_t now_ms);

json::Value update_status_summary(const std::filesystem::path& config_folder, bool packaged, std::uint64_t now_ms,
                                  const TrustAnchor& anchor);

}  // namespace quillmarsh::host::update
