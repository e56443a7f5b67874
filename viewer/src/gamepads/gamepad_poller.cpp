#include "gamepads/gamepad_poller.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

constexpr log::Target kLog{"quillmarsh_client::gamepads"};

}  // namespace

void GamepadPoller::send_empty(std::uint8_t slot) { surroundings_.send(records::input::Gamepad{slot, {}, {}, std::nullopt}); }

std::optional<std::uint8_t> GamepadPoller::free_slot() const {
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) {
        const bool taken = std::any_of(known_.begin(), known_.end(), [&](const auto& k) { return k.second.slot == slot; });
        if (!taken) return slot;
    }
    return std::nullopt;
}

void GamepadPoller::forget_disconnected(const std::vector<ControllerId>& connected) {
    for (auto it = known_.begin(); it != known_.end();) {
        if (std::find(connected.begin(), connected.end(), it->first) != connected.end()) {
            ++it;
            continue;
        }
        log::info(kLog, "controller {} disconnected", it->second.slot + 1);
        send_empty(it->second.slot);
        it = known_.erase(it);
    }
}

void GamepadPoller::pass(Instant now) {
    library_.pump_events();
    const bool running = surroundings_.session_running();
    if (running != had_session_) {
        known_.clear();
        had_session_ = running;
    }
    if (!running) return;
    const std::vector<ControllerId> connected = library_.connected();
    connected_count_.store(connected.size(), std::memory_order_relaxed);
    if (!surroundings_.gamepads_allowed()) {
        known_.clear();
        return;
    }
    if (!surroundings_.window_active()) {
        if (!paused_) {
            if (!known_.empty()) log::info(kLog, "window in the background: controllers paused");
            for (const auto& [id, k] : known_) send_empty(k.slot);
        }
        paused_ = true;
        return;
    }
    if (paused_) {
        for (auto& [id, k] : known_) {
            k.last_b.clear();
            k.last_a.clear();
        }
        paused_ = false;
    }
    forget_disconnected(connected);
    for (ControllerId id : connected) {
        ControllerState state = read_controller_state(library_, id);
        auto it = known_.find(id);
        std::uint8_t slot = 0;
        if (it != known_.end()) {
            if (state.b == it->second.last_b && state.a == it->second.last_a && now - it->second.sent_at < kResendAfter) continue;
            slot = it->second.slot;
        } else {
            const auto free = free_slot();
            if (!free) continue;
            slot = *free;
            log::info(kLog, "controller {}: {}", slot + 1, library_.name(id));
        }
        std::optional<std::string> kind;
        if (is_playstation_controller(library_.vendor(id), library_.name(id))) kind = std::string(records::input::kPlayStationKind);
        surroundings_.send(records::input::Gamepad{slot, state.b, state.a, std::move(kind)});
        known_[id] = KnownController{slot, std::move(state.b), std::move(state.a), now};
    }
}

}  // namespace quillmarsh::viewer::gamepads
