#include "update/update_summary.hpp"

#include "config/config_paths.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {

bool is_snoozed(const State& state, bool available, std::uint64_t now_ms) {
    return available && state.snoozed_version == state.latest && now_ms < state.snoozed_until_ms;
}

UpdateResult snooze_update_in(const std::filesystem::path& config_folder, std::uint64_t now_ms) {
    json::Value ok;
    ok.set("ok", true);
    auto state = load_update_state(config_folder);
    if (!state) return ok;
    state->snoozed_version = state->latest;
    state->snoozed_until_ms = now_ms + kSnoozeMs;
    if (auto saved = save_update_state(*state, config_folder); !saved) return std::unexpected(disk_failure(saved.error()));
    return ok;
}

UpdateResult snooze_update(bool packaged, std::uint64_t now_ms) {
    if (packaged) {
        json::Value ok;
        ok.set("ok", true);
        return ok;
    }
    auto folder = config::config_dir();
    if (!folder) return std::unexpected(disk_failure(folder.error()));
    return snooze_update_in(*folder, now_ms);
}

json::Value update_status_summary(const std::filesystem::path& config_folder, bool packaged, std::uint64_t now_ms,
                                  const TrustAnchor& anchor) {
    if (packaged) return nullptr;
    auto state = load_update_state(config_folder);
    if (!state) return nullptr;
    auto order = compare_versions(state->latest, host_version());
    if (!order) return nullptr;
    const bool available = *order == Order::Greater && state->entry && state->entry->platform == kHostPlatform &&
                           state->entry->version == state->latest && verify_update_signature(*state->entry, anchor);
    json::Value summary;
    summary.set("available", available);
    summary.set("latest", version_core(state->latest));
    summary.set("current", host_version());
    summary.set("snoozed", is_snoozed(*state, available, now_ms));
    summary.set("checkedAtMs", state->checked_at_ms);
    return summary;
}

}  // namespace quillmarsh::host::update
