#include "audio/host_mute.hpp"

#include <mutex>
#include <set>

#include "audio/muted_outputs_file.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::audio {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::audio::host_mute"};

enum class GiveBackResult { Restored, Nothing, Away, Forgotten };

struct MutedOutputsState {
    std::optional<std::filesystem::path> path;
    SavedOutputs saved;
    std::set<std::string> noticed;
    std::uint32_t users = 0;
    bool closing = false;
};

std::mutex state_mutex;
std::optional<MutedOutputsState> state;

// Load on first use, run the operation, persist when saved changed.
template <class F>
void transaction(F&& operation) {
    std::lock_guard lock(state_mutex);
    if (!state) {
        auto path = muted_outputs_path();
        SavedOutputs saved = read_muted_outputs(path);
        state = MutedOutputsState{.path = std::move(path), .saved = std::move(saved)};
    }
    const SavedOutputs before = state->saved;
    operation(*state);
    if (state->saved != before) persist_muted_outputs(state->path, state->saved);
}

GiveBackResult give_back_output(MutedOutputsState& s, const std::string& id, std::uint64_t now) {
    auto it = s.saved.find(id);
    if (it == s.saved.end()) return GiveBackResult::Nothing;
    if (it->second.before) {
        s.saved.erase(it);
        return GiveBackResult::Nothing;
    }
    switch (set_output_mute(id, OutputMuteAction::Unmute)) {
        case OutputMuteResult::WasMuted: s.saved.erase(it); return GiveBackResult::Restored;
        case OutputMuteResult::WasOn: s.saved.erase(it); return GiveBackResult::Nothing;
        case OutputMuteResult::Unavailable: break;
    }
    if (!it->second.away_since) it->second.away_since = now;
    const std::uint64_t since = *it->second.away_since;
    const std::uint64_t elapsed = now > since ? now - since : 0;
    if (elapsed < kForgetAwayAfterSeconds) return GiveBackResult::Away;
    s.saved.erase(it);
    return GiveBackResult::Forgotten;
}

void give_back_all_quietly(MutedOutputsState& s, const std::string* except, std::uint64_t now) {
    std::vector<std::string> keys;
    for (const auto& [id, muted] : s.saved) {
        if (except == nullptr || id != *except) keys.push_back(id);
    }
    for (const auto& id : keys) give_back_output(s, id, now);
}

void restore_muted_outputs(MutedOutputsState& s, std::uint64_t now) {
    std::vector<std::string> keys;
    for (const auto& [id, muted] : s.saved) keys.push_back(id);
    bool sound_back = false;
    std::uint64_t newly_away = 0;
    for (const auto& id : keys) {
        const bool was_away = s.saved.at(id).away_since.has_value();
        switch (give_back_output(s, id, now)) {
            case GiveBackResult::Restored:
                if (was_away) {
                    log::info(kLog, "an output that was away is back, with its own sound on again");
                } else {
                    sound_back = true;
                }
                break;
            case GiveBackResult::Nothing: break;
            case GiveBackResult::Away:
                if (!was_away) ++newly_away;
                break;
            case GiveBackResult::Forgotten:
                log::info(kLog, "an output away for {} days is forgotten; its sound stays as it is", 30);
                break;
        }
    }
    if (sound_back) log::info(kLog, "the computer's own sound is back");
    if (newly_away >= 1) {
        log::info(kLog, "{} muted output(s) away (unplugged or switched off): their sound comes back when they return", newly_away);
    }
}

}  // namespace

OutputMuteResult set_output_mute(const std::string& id, OutputMuteAction action) {
    return platform::audio_endpoints::audio_system().set_mute(id, action);
}

void apply_host_mute(const std::optional<std::string>& captured, std::uint64_t now) {
    transaction([&](MutedOutputsState& s) {
        const bool muting = host_mute_wanted().load() && !s.closing;
        if (!muting) {
            s.noticed.clear();
            give_back_all_quietly(s, nullptr, now);
            return;
        }
        if (!captured) return;
        const std::string& cur = *captured;
        give_back_all_quietly(s, &cur, now);
        if (s.noticed.contains(cur)) return;
        if (auto it = s.saved.find(cur); it != s.saved.end()) {
            it->second.away_since.reset();
            if (set_output_mute(cur, OutputMuteAction::Read) == OutputMuteResult::WasOn) {
                s.noticed.insert(cur);
                log::info(kLog, "someone at the computer turned its sound on again: it stays on");
            }
            return;
        }
        const OutputMuteResult r = set_output_mute(cur, OutputMuteAction::Mute);
        if (r == OutputMuteResult::Unavailable) return;
        log::info(kLog, "the computer's own sound is off while the viewer is connected");
        s.saved[cur] = Muted{.before = r == OutputMuteResult::WasMuted};
    });
}

void register_audio_watcher() {
    transaction([](MutedOutputsState& s) { ++s.users; });
}

void unregister_audio_watcher(std::uint64_t now) {
    transaction([&](MutedOutputsState& s) {
        const std::uint32_t old = s.users;
        s.users = old > 0 ? old - 1 : 0;
        if (old <= 1) {
            s.noticed.clear();
            restore_muted_outputs(s, now);
        }
    });
}

void close_muted_outputs(std::uint64_t now) {
    transaction([&](MutedOutputsState& s) {
        s.closing = true;
        restore_muted_outputs(s, now);
    });
}

void give_back_between_sessions(std::uint64_t now) {
    transaction([&](MutedOutputsState& s) {
        if (s.users == 0 && !s.saved.empty()) restore_muted_outputs(s, now);
    });
}

namespace testing {
void forget_muted_outputs_state() {
    std::lock_guard lock(state_mutex);
    state.reset();
}
}  // namespace testing

}  // namespace quillmarsh::host::audio
