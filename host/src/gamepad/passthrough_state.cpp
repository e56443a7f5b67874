#include "gamepad/passthrough_state.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::gamepad {
namespace {

using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_host::gamepad"};
inline constexpr auto kUnplugAttempts = 4;
inline constexpr auto kUnplugPause = 20ms;
inline constexpr auto kDeferredPause = 1s;
inline constexpr auto kRefusedRetry = 10ms;
inline constexpr auto kReconnectPause = 250ms;
inline constexpr std::uint8_t kMaxReconnects = 3;
inline constexpr std::uint8_t kMaxPlayerQueries = 30;
inline constexpr std::string_view kControllerName = "Xbox 360 via ViGEmBus";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void keep_newest(std::deque<PadReport>& queue) {
    while (queue.size() > 1) queue.pop_front();
}

}  // namespace

void PassthroughState::send_event(ports::GamepadAttachResult event) const {
    if (ports_.on_event) ports_.on_event(std::move(event));
}

void PassthroughState::apply(const PadCommand& command, Clock::time_point now) {
    std::visit(Overloaded{
                   [&](const command::Retry&) {
                       unavailable_ = false;
                       reconnects_ = 0;
                   },
                   [&](const command::Rest& rest) {
                       if (rest.slot >= kSlots) return;
                       PadSlot& s = slots_[rest.slot];
                       s.queue.clear();
                       s.last_sent_at.reset();
                       if (s.target) {
                           s.queue.push_back(PadReport{});
                           s.due = now;
                       } else {
                           s.due.reset();
                       }
                   },
                   [&](const command::Report& report) {
                       if (unavailable_ || report.slot >= kSlots) return;
                       PadSlot& s = slots_[report.slot];
                       if (!s.queue.empty() && s.queue.back().buttons == report.report.buttons) {
                           s.queue.back() = report.report;  // sticks and triggers coalesce, button changes never
                       } else {
                           if (s.queue.size() >= kQueuedReports) s.queue.pop_front();
                           s.queue.push_back(report.report);
                       }
                       if (!s.due) s.due = now;
                   },
                   [&](const command::Kind& kind) {
                       if (kind.slot >= kSlots || playstation_[kind.slot] == kind.playstation) return;
                       remove_controller(kind.slot, "another kind of controller took its place");
                       playstation_[kind.slot] = kind.playstation;
                   },
                   [&](const command::Remove& remove) {
                       if (remove.slot < kSlots) remove_controller(remove.slot, remove.reason);
                   },
                   [&](const command::End&) { end_all(); },
               },
               command);
}

void PassthroughState::remove_controller(std::uint8_t slot, std::string_view reason) {
    std::optional<platform::BusTarget> target = std::move(slots_[slot].target);
    slots_[slot] = PadSlot{};
    if (!target) return;
    unplug(std::move(*target), slot, false);
    log::info(kLog, "controller {} removed ({})", slot + 1, reason);
}

void PassthroughState::unplug(platform::BusTarget target, std::uint8_t slot, bool warned) {
    if (!bus_) return;  // dropping the target unplugs it once
    platform::BusResult<void> result;
    for (int attempt = 1; attempt <= kUnplugAttempts; ++attempt) {
        result = target.unplug();
        if (result || attempt == kUnplugAttempts) break;
        ports_.sleep(kUnplugPause);
    }
    if (result) return;
    // Retried every second; said once per controller.
    if (!warned) log::warn(kLog, "controller {} did not unplug: unplug: {}", slot + 1, result.error().text());
    deferred_.push_back({std::move(target), slot, true});
    if (!deferred_due_) deferred_due_ = ports_.clock() + kDeferredPause;
}

void PassthroughState::end_all() {
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) remove_controller(slot, "the session ended");
    deferred_.clear();  // one last unplug each as they go
    deferred_due_.reset();
    bus_.reset();
    unavailable_ = false;
    reconnects_ = 0;
}

std::optional<Clock::time_point> PassthroughState::next_due() const {
    std::optional<Clock::time_point> earliest = deferred_due_;
    for (const auto& s : slots_) {
        if (s.due && (!earliest || *s.due < *earliest)) earliest = s.due;
    }
    return earliest;
}

void PassthroughState::serve(Clock::time_point now) {
    if (deferred_due_ && now >= *deferred_due_) {
        std::vector<Deferred> waiting = std::move(deferred_);
        deferred_.clear();
        deferred_due_.reset();
        for (auto& entry : waiting) unplug(std::move(entry.target), entry.slot, entry.warned);
    }
    const Clock::time_point retry_at = now + 1s;
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) {
        const auto& due = slots_[slot].due;
        if (!due || now < *due) continue;
        if (!serve_slot(slot, now, retry_at)) return;
    }
}

bool PassthroughState::serve_slot(std::uint8_t slot, Clock::time_point now, Clock::time_point retry_at) {
    PadSlot& s = slots_[slot];
    if (s.queue.empty()) {
        s.due.reset();
        return true;
    }
    const PadReport report = s.queue.front();
    if (s.last_sent_at && report.buttons != s.last_sent_buttons && now < *s.last_sent_at + kButtonSpacing) {
        s.due = *s.last_sent_at + kButtonSpacing;
        return true;
    }
    if (!bus_) {
        auto opened = ports_.opener();
        if (!opened) {
            log::warn(kLog, "gamepad passthrough unavailable: {}", opened.error());
            unavailable_ = true;
            for (auto& each : slots_) {
                each.queue.clear();
                each.due.reset();
            }
            send_event(ports::gamepad_result::Unavailable{opened.error()});
            return false;
        }
        bus_ = std::move(*opened);
    }
    if (!s.target && !plug_in(slot, now, retry_at)) return true;
    const auto result = s.target->submit(report);
    const Clock::time_point sent_at = std::max(ports_.clock(), now);
    if (result) {
        accepted(slot, sent_at);
    } else {
        refused(slot, sent_at, result.error());
    }
    return true;
}

bool PassthroughState::plug_in(std::uint8_t slot, Clock::time_point now, Clock::time_point retry_at) {
    PadSlot& s = slots_[slot];
    auto target = bus_->new_target();
    std::optional<std::string> failure;
    if (!target) {
        failure = target.error().text();
    } else if (auto plugged = target->plug_in(); !plugged) {
        failure = "plugin: " + plugged.error().text();
    }
    if (failure) {
        s.due = retry_at;
        if (!s.failure_reported) {
            s.failure_reported = true;
            log::warn(kLog, "controller {} could not be plugged in: {}", slot + 1, *failure);
            send_event(ports::gamepad_result::Failed{slot, *failure});
        }
        return false;
    }
    if (auto ready = target->wait_ready(); !ready) {
        log::debug(kLog, "controller {} not ready yet: wait_ready: {}", slot + 1, ready.error().text());
    }
    s.target = std::move(*target);
    s.plugged_at = now;
    s.last_sent_at.reset();
    return true;
}

void PassthroughState::accepted(std::uint8_t slot, Clock::time_point sent_at) {
    PadSlot& s = slots_[slot];
    const PadReport report = s.queue.front();
    s.queue.pop_front();
    s.first_failure_at.reset();
    s.last_sent_at = sent_at;
    s.last_sent_buttons = report.buttons;
    s.last_sent = report;
    s.due = s.queue.empty() ? std::nullopt : std::optional(sent_at);
    const bool was_sent = s.sent_since_plug;
    s.sent_since_plug = true;
    bool just_known = false;
    if (!s.player_known && s.player_queries < kMaxPlayerQueries) {
        ++s.player_queries;
        if (auto index = s.target->user_index()) {
            s.player_known = just_known = true;
            s.player = *index;
        }
    }
    const bool later_place = s.player_known && s.player > slot;
    const auto warn_place = [&] {
        log::warn(kLog, "controller {} is player {} here: another controller holds an earlier place", slot + 1,
                  s.player + 1);
    };
    if (!was_sent) {
        const std::string player = s.player_known ? fmt::format(", player {}", s.player + 1) : std::string();
        log::info(kLog, "controller {} connected ({}{})", slot + 1, kControllerName, player);
        if (later_place) warn_place();
        send_event(ports::gamepad_result::Ready{slot, s.player_known ? std::optional(s.player) : std::nullopt});
    } else if (just_known && later_place) {
        warn_place();
        send_event(ports::gamepad_result::Ready{slot, s.player});
    }
}

void PassthroughState::refused(std::uint8_t slot, Clock::time_point sent_at, const platform::BusError& error) {
    PadSlot& s = slots_[slot];
    const std::string text = "update: " + error.text();
    if (!s.first_failure_at) s.first_failure_at = sent_at;
    const Clock::time_point grace_from = s.sent_since_plug ? *s.first_failure_at : s.plugged_at.value_or(sent_at);
    const auto grace = s.sent_since_plug ? 1s : 3s;
    if (std::chrono::duration_cast<std::chrono::seconds>(sent_at - grace_from) < grace) {
        s.due = sent_at + kRefusedRetry;
        return;
    }
    if (reconnects_ < kMaxReconnects) {
        ++reconnects_;
        log::warn(kLog, "controller {} refuses reports ({}); reconnecting to the driver", slot + 1, text);
        reconnect(slot, sent_at);
        return;
    }
    keep_newest(s.queue);
    s.due = sent_at + kReconnectPause;
    if (!s.failure_reported) {
        s.failure_reported = true;
        log::warn(kLog, "controller {} update failed: {}", slot + 1, text);
        send_event(ports::gamepad_result::Failed{slot, text});
    }
}

void PassthroughState::reconnect(std::uint8_t failing, Clock::time_point sent_at) {
    keep_newest(slots_[failing].queue);
    for (auto& s : slots_) {
        if (s.target) {
            s.target.reset();  // one unplug as it goes
            if (s.queue.empty() && s.last_sent) s.queue.push_back(*s.last_sent);
        }
        s.plugged_at.reset();
        s.last_sent_at.reset();
        s.sent_since_plug = false;
        s.first_failure_at.reset();
        s.player_known = false;
        s.player_queries = 0;
        if (!s.queue.empty()) s.due = sent_at + kReconnectPause;
    }
    deferred_.clear();
    deferred_due_.reset();
    bus_.reset();
}

}  // namespace quillmarsh::host::gamepad
